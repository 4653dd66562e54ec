// A title made known to the system: its settings, its uninstall entry, its Start-menu shortcuts.
#include "core/title_record.h"
#include "core/uninstall_entry.h"
#include "placer/format_text.h"
#include "core/run_log.h"
#include "placer/install_run.h"
#include "placer/resource.h"
#include "placer/start_menu.h"
#include "placer/texts.h"
#include "platform/services.h"

bool InstallRun::registerTitle(AppInfo& title) {
  if (!journal.recordRegistration()) {
    failedCheck("journal", InstallJournal::location(), "the install journal cannot be written");
    return false;
  }
  if (!title.registerInstall(titleDir, settings.sourceRoot)) {
    failedCheck("register", title.recordId(), "the title's settings cannot be written");
    return false;
  }
  const uninstall_entry::Details entry{titleDir, uninstallerPath, title.programPath(),
                                       uninstall_entry::today()};
  if (!uninstall_entry::write(title, entry)) {
    failedCheck("register", title.uninstallKeyPath(), "the uninstall entry cannot be written");
    return false;
  }
  log.line(titleName, "registered", title.uninstallKeyPath());
  // No Start menu known: no shortcuts.
  if (settings.commonProgramsPath.isEmpty()) return true;

  const TitleStartMenu menu = titleStartMenu(title, settings.commonProgramsPath,
                                             title.programPath(), uninstallerPath);
  if (!makeDirectory(menu.folder)) return false;
  for (const TitleShortcut* shortcut : {&menu.start, &menu.uninstall}) {
    if (!createShortcut(shortcut->target, shortcut->arguments, shortcut->link, u"")) return false;
  }
  return true;
}

bool InstallRun::createShortcut(const DualString& target, const DualString& arguments,
                               const DualString& link, const DualString& description) {
  const int slash = link.findLast(u"\\");
  host.showOverall(0, formatText(u"%s", {slash < 0 ? DualString(u"") : link.left(slash + 1)}));
  showFileProgress(0, 0, false);
  host.pumpMessages();
  showFileProgress(0, 1, true);
  // A shortcut that was there before is replaced but not the run's to delete again.
  const bool existed = platform::files().attributes(link) != platform::file_attribute::kInvalid;
  if (!existed && !journal.recordFile(link)) {
    failedCheck("journal", InstallJournal::location(), "the install journal cannot be written");
    return false;
  }
  const platform::FileResult saved =
      platform::shell().createShortcut(link, target, arguments, description);
  if (saved && !existed) createdFiles.append(new DualString(link));
  if (saved) log.line(titleName, "shortcut", link, target);
  if (!saved) failedCall(saved);
  showFileProgress(1, 1, true);
  showFileProgress(0, 0, false);
  return saved.ok();
}

void InstallRun::unregisterTitle(AppInfo& title) {
  uninstall_entry::remove(title);
  title.unregisterInstall();
}
