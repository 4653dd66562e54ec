#pragma once

#include <vector>

#include "core/dual_string.h"
#include "core/durable_log.h"

class RunLog;

// The durable record of a removal under way, so that a removal cut off by a kill or a power
// loss is finished at the next start of the uninstaller: a removal only goes forward. Written
// once the user has confirmed and before anything is deleted: each title with the folders to
// delete, then the mark that the list is complete; each title is marked done once its registry
// data went, and the journal goes when the run ends. It lives beside the install journal, in
// the pack's folder of the all-users application data that only administrators may change.
class RemovalJournal {
 public:
  struct Title {
    DualString recordId;
    std::vector<DualString> folders;  // program, Start-menu and per-user folders to delete
  };

  // The journal's file; empty when the system cannot tell the all-users folder.
  static DualString location();

  // Writes the whole list. True when it was written, or when the system has no place for it.
  bool begin(const std::vector<Title>& titles);
  // The title's registry data went: nothing of it is left to do.
  bool markDone(const DualString& recordId);
  // The run ended: the journal goes.
  bool end();

 private:
  DurableLog log_;
};

// At the uninstaller's start: finishes the removal a cut-off run left. For each title not done,
// the recorded folders that are still the title's own (its install folder as its records say,
// its Start-menu folder, its per-user folder) are deleted as a run deletes them, then the
// pack's Start-menu folder when empty, then the title's registry data; then the journal goes.
// True when a removal was finished, so that the caller can say so.
bool finishInterruptedRemoval(RunLog& log);
