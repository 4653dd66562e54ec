#pragma once

#include <vector>

#include "core/dual_string.h"
#include "platform/file_system.h"

class AppInfo;
class RunLog;

// The steps that undo one title's install, shared by the run's own rollback and the next
// start's undo of a journal it left. A step touches only what lies in the title's places: its
// folder (and the folders made on the way to it), its Start-menu folder, and the folder of its
// uninstaller copy in the pack's folder; anything else named to it is left alone. A file is
// reached through the folder it lies in, walking down from the place without following a link,
// never by its full path: a title folder may be another account's, and a sub-folder of it
// swapped for a link must not lead a deletion elsewhere. Every step may be done again (a step
// cut off is redone by the next start) and goes on past what it cannot do; what stayed is
// logged and kept for the caller's message.
class InstallUndo {
 public:
  // The places of `title` installed in titleDir; commonPrograms is the all-users Programs
  // folder (empty when the system has none: the title has no Start-menu folder then).
  InstallUndo(AppInfo& title, const DualString& titleDir, const DualString& commonPrograms,
              RunLog* log);

  // The name a file set aside goes by, beside it: the n-th one tried (1, 2, ...).
  static DualString backupName(const DualString& name, int n);

  // Whether a step may touch the file at path (a plain full path below one of the places).
  bool mayTouch(const DualString& path) const;
  // Whether a folder made by the run may be removed: one of the places, a folder below one, or
  // a folder made on the way to the title folder or to the pack's Start-menu folder.
  bool mayRemoveFolder(const DualString& path) const;

  // Deletes a file the run made, read-only or not; one that is gone already is fine.
  void deleteFile(const DualString& path);
  // Puts back the file that was at path before the run and was set aside as `backup` beside
  // it: the run's file there goes, the backup gets its name back. Nothing to do when there is
  // no backup (it was never renamed, or was put back already).
  void putBack(const DualString& path, const DualString& backup);
  // Deletes the backup of a file the installed title's own has replaced.
  void deleteBackup(const DualString& path, const DualString& backup);
  // Removes a folder the run made, when it is empty (what was put there by others stays).
  void removeFolder(const DualString& path);
  // Deletes the title's settings, its list entry and its uninstall entry.
  void unregister();

  // What the steps could not undo, one path (or registry key) each, in their order.
  const std::vector<DualString>& left() const { return left_; }

 private:
  // The place path lies below; null when none.
  const DualString* placeOf(const DualString& path) const;
  // Logs a step done, or its failure, which also goes to left_ as `what`.
  void logged(const char* step, const platform::FileResult& result, const DualString& path,
              const DualString& what);

  AppInfo& title_;
  RunLog* log_;
  DualString titleDir_;
  DualString startMenu_;        // the pack's Start-menu folder; empty without one
  DualString titleShortcuts_;   // the title's folder in it; empty without one
  DualString uninstallerCopy_;  // the folder of its uninstaller copy in the pack's folder
  std::vector<DualString> left_;
};
