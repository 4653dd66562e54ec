/*
 * Takes back one title's install in separate steps, each of which checks its path against the
 * title's places before it changes a file or folder. The constructor works out the places, placeOf
 * finds the one a path lies below, and the file steps walk down from there. Outcomes go through
 * logged, which also collects failures in left_. Something already missing counts as done, so a
 * step can be repeated. Files have to go before their folders, because a folder that still holds
 * something is kept.
 */
#include "core/install_undo.h"

#include <memory>

#include "core/pack_folder.h"
#include "core/paths.h"
#include "core/run_log.h"
#include "core/title_record.h"
#include "core/uninstall_entry.h"
#include "platform/services.h"

namespace {

// The folder of the pack's shortcuts in the all-users Start menu, as the installer names it.
constexpr const char16_t* kStartMenuFolder = u"ほしかげ堂スペシャルパック";

bool sameText(const DualString& a, const DualString& b) {
  return a.toUpperAscii() == b.toUpperAscii();
}

// The folder that holds `path` ("C:\\" for a folder right below a drive's root).
DualString parentOf(const DualString& path) {
  const int slash = path.findLast(u"\\");
  // "C:\\Games\\A" has its last backslash at 8 and gives "C:\\Games"; "C:\\Games" has it at 2, and
  // three characters are kept so that the root keeps its backslash.
  return path.left(slash == 2 ? 3 : slash);
}

bool isMissing(const platform::FileResult& result) {
  return result.code() == platform::os_error::kFileNotFound ||
         result.code() == platform::os_error::kPathNotFound;
}

}  // namespace

InstallUndo::InstallUndo(AppInfo& title, const DualString& titleDir,
                         const DualString& commonPrograms, RunLog* log)
    : title_(title),
      log_(log),
      titleDir_(titleDir),
      uninstallerCopy_(pack_folder::uninstallerFolder(title.recordId())) {
  // Without a Programs folder both Start-menu paths stay empty, and the checks below skip empty
  // places.
  if (!commonPrograms.isEmpty()) {
    startMenu_ = pathJoin(commonPrograms, kStartMenuFolder);
    titleShortcuts_ = pathJoin(startMenu_, title.displayName());
  }
}

DualString InstallUndo::backupName(const DualString& name, int n) {
  // For "a.dll" and 2 this gives "a.dll.backup-2".
  return name + DualString(u".backup-") + DualString::formatInt(n, false);
}

const DualString* InstallUndo::placeOf(const DualString& path) const {
  if (!isCleanFullPath(path)) return nullptr;
  for (const DualString* place : {&titleDir_, &titleShortcuts_, &uninstallerCopy_}) {
    // The pointer returned is to a member, so it is valid only as long as this object.
    if (!place->isEmpty() && isCleanFullPath(*place) && isPathBelow(path, *place)) return place;
  }
  return nullptr;
}

bool InstallUndo::mayTouch(const DualString& path) const { return placeOf(path) != nullptr; }

bool InstallUndo::mayRemoveFolder(const DualString& path) const {
  if (!isCleanFullPath(path) || !isCleanFullPath(titleDir_)) return false;
  // The second test has its arguments swapped on purpose: with the title in "C:\\Games\\Pack\\T1"
  // it accepts "C:\\Games\\Pack" and "C:\\Games", the folders on the way to it.
  if (sameText(path, titleDir_) || isPathBelow(titleDir_, path) || placeOf(path) != nullptr) {
    return true;
  }
  // The Start menu's folders, and those made on the way to them.
  return (!startMenu_.isEmpty() && (sameText(path, startMenu_) || isPathBelow(startMenu_, path) ||
                                    sameText(path, titleShortcuts_))) ||
         (!uninstallerCopy_.isEmpty() && sameText(path, uninstallerCopy_));
}

void InstallUndo::logged(const char* step, const platform::FileResult& result,
                         const DualString& path, const DualString& what) {
  if (result) {
    if (log_ != nullptr) log_->line(title_.shortName(), step, path);
    return;
  }
  if (log_ != nullptr) log_->failure(title_.shortName(), result);
  // Kept even without a log, since the caller reports from left_.
  left_.push_back(what);
}

void InstallUndo::deleteFile(const DualString& path) {
  const DualString* place = placeOf(path);
  if (place == nullptr) {
    if (log_ != nullptr) log_->line(title_.shortName(), "rollback file", path, u"not the title's: kept");
    return;
  }
  platform::FileResult deleted = platform::deleteBelow(*place, path);
  if (isMissing(deleted)) deleted = {};
  logged("rollback file", deleted, path, path);
}

void InstallUndo::putBack(const DualString& path, const DualString& backup) {
  const DualString* place = placeOf(path);
  const DualString backupPath = parentOf(path) + DualString(u"\\") + backup;
  // The backup must be a bare name: with a backslash in it, it could point into another folder.
  if (place == nullptr || backup.find(u"\\") >= 0 || placeOf(backupPath) == nullptr) {
    if (log_ != nullptr) log_->line(title_.shortName(), "put back", path, u"not the title's: kept");
    return;
  }
  std::unique_ptr<platform::OpenFolder> holder;
  DualString name;
  platform::FileResult result =
      platform::openHolderBelow(*place, path.mid(place->length() + 1), &holder, &name);
  if (!result) {
    // Its folder gone, nothing was set aside in it.
    if (!isMissing(result)) logged("put back", result, path, backupPath);
    return;
  }
  {
    // The probe lives in its own block so that the backup is closed again before it is renamed.
    std::unique_ptr<platform::OpenFile> probe;
    result = holder->openFile(backup, platform::FileOpening::kRead, &probe);
  }
  // This has to come before the deletion: once the backup has its name back, the file at path is
  // the original, and a repeated call would delete it.
  if (isMissing(result)) return;  // never set aside, or put back already
  // The name must be free before the rename. If the run is cut off between the two, the next call
  // finds the backup still there, takes the missing file as deleted and completes the rename.
  result = holder->deleteEntry(name);
  if (isMissing(result)) result = {};
  if (result) result = holder->renameEntry(backup, name);
  logged("put back", result, path, backupPath);
}

void InstallUndo::deleteBackup(const DualString& path, const DualString& backup) {
  const DualString backupPath = parentOf(path) + DualString(u"\\") + backup;
  const DualString* place = placeOf(backupPath);
  // Both paths have to lie in the title's places, the backup's and that of the file it was made
  // from.
  if (place == nullptr || backup.find(u"\\") >= 0 || placeOf(path) == nullptr) return;
  platform::FileResult deleted = platform::deleteBelow(*place, backupPath);
  if (isMissing(deleted)) deleted = {};
  logged("delete backup", deleted, backupPath, backupPath);
}

void InstallUndo::removeFolder(const DualString& path) {
  if (!mayRemoveFolder(path)) {
    if (log_ != nullptr) log_->line(title_.shortName(), "rollback folder", path, u"not the title's: kept");
    return;
  }
  // Below the title folder through it, the rest through the folder that holds it.
  platform::FileResult removed = platform::deleteBelow(
      isPathBelow(path, titleDir_) ? titleDir_ : parentOf(path), path);
  if (isMissing(removed)) removed = {};
  // Not a failure: the folder is logged as kept but does not go to left_.
  if (removed.code() == platform::os_error::kDirNotEmpty) {
    // What others put there keeps it.
    if (log_ != nullptr) log_->line(title_.shortName(), "rollback folder", path, u"not empty: kept");
    return;
  }
  logged("rollback folder", removed, path, path);
}

void InstallUndo::unregister() {
  // Both removals run before either result is looked at, so a failure of the first does not skip
  // the second.
  const bool entryGone = uninstall_entry::remove(title_);
  const bool settingsGone = title_.undoRegisterInstall();
  const DualString key = title_.uninstallKeyPath();
  if (entryGone && settingsGone) {
    if (log_ != nullptr) log_->line(title_.shortName(), "unregister", key);
    return;
  }
  if (log_ != nullptr) {
    log_->line(title_.shortName(), "unregister", key,
               u"the title's registry entries cannot all be deleted");
  }
  left_.push_back(key);
}
