// Undoing a failed title: its files, then its directories, deepest first. Only what the run
// recorded as made by it is touched; the rollback goes on past what it cannot undo.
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

void InstallRun::rollbackFiles() {
  fileIndex = 0;
  for (const DualString* entry : createdFiles) {
    host.showOverall(
        0, formatText(u"%s", {DualString(placer_texts::kRollbackFilePrefix) + *entry}));
    showFileProgress(0, 0, false);
    host.pumpMessages();
    host.pumpMessages();
    const DualString path = isFullPath(*entry) ? *entry : titleDir + DualString(u"\\") + *entry;
    const platform::FileResult deleted = platform::files().deleteFile(path);
    if (deleted) {
      log.line(titleName, "rollback file", path);
    } else {
      log.failure(titleName, deleted);
    }
  }
  resetProgress();
}

void InstallRun::rollbackDirectories() {
  resetProgress();
  for (int i = createdDirs.count() - 1; i >= 0; --i) {
    const DualString& entry = *createdDirs.at(i);
    host.showOverall(
        0, formatText(u"%s", {DualString(placer_texts::kRollbackDirectoryPrefix) + entry}));
    showFileProgress(0, 0, false);
    host.pumpMessages();
    host.pumpMessages();
    // Only empty folders go: one that still holds files from before the run stays.
    const platform::FileResult removed = platform::files().removeDirectory(entry);
    if (removed) {
      log.line(titleName, "rollback folder", entry);
    } else {
      log.failure(titleName, removed);
    }
  }
  resetProgress();
  createdDirs.clear();
  journal.end();  // the title is undone; failing that, the next start undoes it again
}
