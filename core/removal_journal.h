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
// the pack's folder (core/pack_folder), which only the administrators and the system change.

class RemovalJournal {
 public:
  struct Title {
    DualString recordId;
    std::vector<DualString> folders;  // program, Start-menu and per-user folders to delete
    bool done = false;                // nothing of the removal is left to do
  };
  // What a journal says.
  struct Contents {
    std::vector<Title> titles;
    bool listComplete = false;  // the deletion may have begun
  };

  // The journal's file name in the pack's folder, and its path (empty when the system cannot
  // tell the all-users folder).
  static constexpr const char16_t* kName = u"removal.journal";
  static DualString location();
  // The journal a run left; false when there is none. One that cannot be read as the pack's
  // (or a pack folder that is not the administrators' own) is set aside unread and logged.
  static bool read(Contents* contents, RunLog* log = nullptr);
  // Deletes the journal a run left.
  static bool discardLeftOver();
  // A new install of the title begins: a removal cut off earlier no longer concerns it, so
  // the uninstaller's next start does not remove the new install. True when no journal
  // names the title any more.
  static bool release(const DualString& recordId);

  // Writes the whole list. True when it was written, or when the system has no place for it.
  bool begin(const std::vector<Title>& titles);
  // The title's registry data went: nothing of it is left to do.
  bool markDone(const DualString& recordId);
  // The run ended: the journal goes.
  bool end();

 private:
  DurableLog log_;
};
