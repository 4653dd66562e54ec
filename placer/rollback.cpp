// Undoing a failed title: its files, then its directories, deepest first. Only what the run
// recorded as made by it is touched; the rollback goes on past what it cannot undo.
#include "placer/format_text.h"
#include "placer/placer_dlg.h"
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

bool PlacerDlg::rollbackFiles() {
  fileIndex = 0;
  for (const DualString* entry : createdFiles) {
    window().setProgressRange(IDC_PROGRESS_TOTAL, 0, 100);
    window().setProgressPosition(IDC_PROGRESS_TOTAL, 0);
    window().setText(IDC_PROGRESS_TOTAL_TEXT, u"");
    window().setText(IDC_PROGRESS_TOTAL_TEXT,
                     formatText(u"%s", {DualString(placer_texts::kRollbackFilePrefix) + *entry}));
    showFileProgress(0, 0, false);
    pumpMessages();
    pumpMessages();
    platform::files().deleteFile(isFullPath(*entry) ? *entry
                                                    : titleDir + DualString(u"\\") + *entry);
  }
  resetProgress();
  return true;
}

bool PlacerDlg::rollbackDirectories() {
  resetProgress();
  for (int i = createdDirs.count() - 1; i >= 0; --i) {
    const DualString& entry = *createdDirs.at(i);
    window().setProgressRange(IDC_PROGRESS_TOTAL, 0, 100);
    window().setProgressPosition(IDC_PROGRESS_TOTAL, 0);
    window().setText(IDC_PROGRESS_TOTAL_TEXT, u"");
    window().setText(
        IDC_PROGRESS_TOTAL_TEXT,
        formatText(u"%s", {DualString(placer_texts::kRollbackDirectoryPrefix) + entry}));
    showFileProgress(0, 0, false);
    pumpMessages();
    pumpMessages();
    // Only empty folders go: one that still holds files from before the run stays.
    platform::files().removeDirectory(entry);
  }
  resetProgress();
  createdDirs.clear();
  journal.end();  // the title is undone; failing that, the next start undoes it again
  return true;
}
