// A title made known to the system: its settings, its uninstall entry, its Start-menu shortcuts.
#include "core/title_record.h"
#include "core/uninstall_entry.h"
#include "placer/format_text.h"
#include "placer/placer_dlg.h"
#include "placer/resource.h"
#include "placer/texts.h"
#include "platform/services.h"

bool PlacerDlg::registerTitle(AppInfo& title) {
  if (!journal.recordRegistration()) return false;
  if (!title.registerInstall(titleDir, sourceRoot)) return false;
  const uninstall_entry::Details entry{titleDir, installedRemoverPath, title.programPath(),
                                       uninstall_entry::today()};
  if (!uninstall_entry::write(title, entry)) return false;
  if (commonProgramsPath.isEmpty()) return true;  // no Start menu known: no shortcuts

  DualString startMenuRoot = commonProgramsPath;
  if (startMenuRoot.findLast(u"\\") != startMenuRoot.length() - 1) startMenuRoot.appendChar(u'\\');
  startMenuRoot.append(placer_texts::kProductFolder);
  const DualString folder = startMenuRoot + DualString(u"\\") + title.displayName();
  if (!makeDirectory(folder)) return false;
  const DualString prefix = folder + DualString(u"\\") + title.displayName();
  if (!createShortcut(title.programPath(), u"", prefix + placer_texts::kRunShortcutSuffix, u"")) {
    return false;
  }
  return createShortcut(installedRemoverPath, title.recordId(),
                        prefix + placer_texts::kUninstallShortcutSuffix, u"");
}

bool PlacerDlg::createShortcut(const DualString& target, const DualString& arguments,
                               const DualString& link, const DualString& description) {
  const int slash = link.findLast(u"\\");
  window().setProgressRange(IDC_PROGRESS_TOTAL, 0, 100);
  window().setProgressPosition(IDC_PROGRESS_TOTAL, 0);
  window().setText(IDC_PROGRESS_TOTAL_TEXT,
                   formatText(u"%s", {slash < 0 ? DualString(u"") : link.left(slash + 1)}));
  showFileProgress(0, 0, false);
  pumpMessages();
  showFileProgress(0, 1, true);
  // A shortcut that was there before is replaced but not the run's to delete again.
  const bool existed = platform::files().attributes(link) != platform::file_attribute::kInvalid;
  if (!existed && !journal.recordFile(link)) return false;
  const platform::FileResult saved =
      platform::shell().createShortcut(link, target, arguments, description);
  if (saved && !existed) createdFiles.append(new DualString(link));
  if (!saved) lastFailure = saved;
  showFileProgress(1, 1, true);
  showFileProgress(0, 0, false);
  return saved.ok();
}

void PlacerDlg::unregisterTitle(AppInfo& title) {
  uninstall_entry::remove(title);
  title.unregisterInstall();
}
