// Undoing a failed title: its files, last first (a file that was there before gets its name
// back), then its directories, deepest first, then its registration; its journal ends last, so
// that a rollback cut off is finished by the next start. Only what the run recorded as made or
// set aside by it is touched; each file is reached through the folder it lies in. The rollback
// goes on past what it cannot undo and logs it.
#include "placer/format_text.h"
#include "core/run_log.h"
#include "placer/install_run.h"
#include "placer/resource.h"
#include "placer/texts.h"
#include "platform/services.h"

namespace {

// Extracted files are recorded relative to the title directory, the uninstaller copy and the
// shortcuts by their full paths.
bool isFullPath(const DualString& path) {
  return (path.length() >= 2 && path.wide()[1] == u':') ||
         (path.length() >= 1 && path.wide()[0] == u'\\');
}

}  // namespace

InstallUndo InstallRun::undoOf(AppInfo& title) {
  return InstallUndo(title, titleDir, settings.commonProgramsPath, &log);
}

void InstallRun::rollBack(AppInfo& title) {
  InstallUndo undo = undoOf(title);
  rollbackFiles(undo);
  rollbackDirectories(undo);
  // A repair leaves the registration as it found it, and the values it wrote (the install's
  // own) in place.
  if (!repairing) unregisterTitle(title);
  // The title is undone; failing that, the next start undoes it again.
  journal.end();
}

void InstallRun::rollbackFiles(InstallUndo& undo) {
  fileIndex = 0;
  for (int i = createdFiles.count() - 1; i >= 0; --i) {
    const DualString& entry = *createdFiles.at(i);
    host.showOverall(
        0, formatText(u"%s", {DualString(placer_texts::kRollbackFilePrefix) + entry}));
    showFileProgress(0, 0, false);
    host.pumpMessages();
    host.pumpMessages();
    const DualString path = isFullPath(entry) ? entry : titleDir + DualString(u"\\") + entry;
    if (setAsideAs[i].isEmpty()) {
      undo.deleteFile(path);
    } else {
      undo.putBack(path, setAsideAs[i]);
    }
  }
  resetProgress();
}

void InstallRun::rollbackDirectories(InstallUndo& undo) {
  resetProgress();
  for (int i = createdDirs.count() - 1; i >= 0; --i) {
    const DualString& entry = *createdDirs.at(i);
    host.showOverall(
        0, formatText(u"%s", {DualString(placer_texts::kRollbackDirectoryPrefix) + entry}));
    showFileProgress(0, 0, false);
    host.pumpMessages();
    host.pumpMessages();
    // Only empty folders go: one that still holds files from before the run stays.
    undo.removeFolder(entry);
  }
  resetProgress();
  createdDirs.clear();
}

void InstallRun::endInstalledTitle(AppInfo& title) {
  InstallUndo undo = undoOf(title);
  for (int i = 0; i < createdFiles.count(); ++i) {
    if (setAsideAs[i].isEmpty()) continue;
    const DualString& entry = *createdFiles.at(i);
    undo.deleteBackup(isFullPath(entry) ? entry : titleDir + DualString(u"\\") + entry,
                      setAsideAs[i]);
  }
}
