#pragma once

#include <vector>

#include "core/dual_string.h"
#include "core/durable_log.h"

class AppInfo;
class RunLog;

// The durable record of the one title whose install is going on, so that a title cut off by
// a kill, a power loss or the end of the session can be undone at the next start of the
// installer or the uninstaller. The run writes the title first, then each folder, file,
// shortcut, file set aside and the registration before it makes them. Once the title is
// installed and durable the run marks it so; from then on what is left is deleting the
// backups of the files set aside, and the journal ends after that. A rollback ends it after
// its last step. The journal lives in the pack's folder (core/pack_folder), which only the
// administrators and the system may change, never below the title folder.
class InstallJournal {
 public:
  // The journal's file name in the pack's folder, and its path (empty when the system cannot
  // tell the all-users folder).
  static constexpr const char16_t* kName = u"install.journal";
  static DualString location();

  // What the journal is kept for: an install, or the repair of a title already installed
  // (whose undo puts the title's files back as they were and keeps it installed).
  enum class Run { kInstall, kRepair };

  // Starts the journal of a title that goes into titleDir. True when it was written, or when
  // the system has no place for it (the run then goes on without).
  bool begin(const AppInfo& title, const DualString& titleDir, Run run = Run::kInstall);
  // A folder, file or shortcut about to be made, by its full path.
  bool recordFolder(const DualString& path);
  bool recordFile(const DualString& path);
  // The file at path, which was there before, is about to be renamed to `backupName` beside
  // it so that the run can put its own there: the undo deletes the run's and gives the backup
  // its name back.
  bool recordSetAside(const DualString& path, const DualString& backupName);
  // The settings, the list entry and the uninstall entry are about to be written.
  bool recordRegistration();
  // The title is installed and what registers it is durable: nothing is to be undone any
  // more; the next start only deletes the backups of the files set aside.
  bool recordInstalled();
  // The title is installed or rolled back: the journal goes. False when it could not be
  // deleted (then the next start would undo the title, or finish it when it was installed).
  bool end();

 private:
  bool append(const DualString& record);

  DurableLog log_;
};

// At a program's start: undoes the title an interrupted install or repair left, as far as
// each record can be verified as the install's own doing (paths below the title's folder, its
// Start-menu folder or its uninstaller copy's folder, the title's own registry entries), in
// reverse: the files it made go, the files it set aside get their names back, then its folders
// and, for an install, its registration go, and the journal last (a start cut off in between
// does the rest). Every step reaches its file through the folder it lies in, without following
// a link. A title that was installed or repaired keeps that: only the backups of the files set
// aside go. A journal that cannot be read as the pack's (or a pack folder that is not the
// administrators' own) is set aside unread and logged. Returns what was undone, so that the
// caller can say so (nothing when there was no journal, or its run had finished its title);
// `left` gets what the undo could not undo (paths, or the title's uninstall key).
enum class UndoneRun { kNothing, kInstall, kRepair };
UndoneRun undoInterruptedInstall(RunLog* log, std::vector<DualString>* left = nullptr);
