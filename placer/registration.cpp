// A title made known to the system: its settings, its uninstall entry, its Start-menu shortcuts.
#include "core/active_setup.h"
#include "core/pack_folder.h"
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
  // The machine's record first: every account takes its copy of the settings from there. The
  // system account (a deployment tool) plays nothing, so its own hive gets no copy.
  if (!title.registerOnMachine(titleDir, settings.sourceRoot) ||
      (!platform::shell().isSystemAccount() &&
       !title.registerInstall(titleDir, settings.sourceRoot))) {
    failedCheck("register", title.recordId(), "the title's settings cannot be written");
    return false;
  }
  const uninstall_entry::Details entry{titleDir,
                                       uninstallerPath,
                                       title.programPathIn(titleDir),
                                       uninstall_entry::today(),
                                       installerPath,
                                       uninstall_entry::sourceFolderOf(settings.sourceRoot)};
  if (!uninstall_entry::write(title, entry)) {
    failedCheck("register", title.uninstallKeyPath(), "the uninstall entry cannot be written");
    return false;
  }
  log.line(titleName, "registered", title.uninstallKeyPath());
  // No Start menu known: no shortcuts.
  if (settings.commonProgramsPath.isEmpty()) return makeRegistrationDurable(title);

  const TitleStartMenu menu = titleStartMenu(title, settings.commonProgramsPath,
                                             title.programPathIn(titleDir), uninstallerPath);
  if (!makeDirectory(menu.folder)) return false;
  for (const TitleShortcut* shortcut : {&menu.start, &menu.uninstall}) {
    if (!createShortcut(shortcut->target, shortcut->arguments, shortcut->link, u"")) return false;
  }
  return makeRegistrationDurable(title);
}

void InstallRun::offerToAccounts(const AppInfo& title) {
  // Every account gets its copy of the settings at its next sign-in from the launcher's copy
  // in the pack's folder (only administrators change it); without it each gets its copy when
  // its launcher starts.
  if (!title.settingsPerAccount()) return;
  const DualString stub = active_setup::stubProgram();
  const DualString sourceLauncher = settings.sourceRoot + placer_texts::kLauncherFile;
  std::shared_ptr<platform::OpenFolder> pack;
  if (stub.isEmpty() ||
      platform::files().attributes(sourceLauncher) == platform::file_attribute::kInvalid ||
      !pack_folder::open(true, &log, &pack) ||
      !copyFile(sourceLauncher, pack_folder::location(), placer_texts::kLauncherFile) ||
      !active_setup::announceChange()) {
    log.line(titleName, "accounts", active_setup::kComponentKey,
             u"not announced: each account gets its settings when its launcher starts");
    return;
  }
  log.line(titleName, "accounts", active_setup::kComponentKey, stub);
}

bool InstallRun::makeRegistrationDurable(AppInfo& title) {
  offerToAccounts(title);
  // Before the journal lets go of the title, what makes it known must be on the disk: a
  // power loss after that must not leave files that nothing registers, or the reverse.
  if (!title.flushRegistration() || !uninstall_entry::flush(title)) {
    failedCheck("register", title.uninstallKeyPath(), "the registry cannot be flushed");
    return false;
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
  // The shell saves the link by its path, in the all-users Start menu that only administrators
  // change; a shortcut that was there is set aside first, and put back by a rollback.
  std::unique_ptr<platform::OpenFolder> holder;
  DualString name;
  platform::FileResult saved =
      platform::openHolderBelow(link.left(slash), link.mid(slash + 1), &holder, &name);
  if (saved && !makeWayFor(*holder, name, link, link, false)) {
    showFileProgress(0, 0, false);
    return false;
  }
  if (saved) saved = platform::shell().createShortcut(link, target, arguments, description);
  // Durable before the title's journal ends: flushed through a handle of its own.
  std::unique_ptr<platform::OpenFile> written;
  if (saved) saved = holder->openFile(name, platform::FileOpening::kWriteExisting, &written);
  if (saved) saved = written->flush();
  if (written) {
    const platform::FileResult closed = written->close();
    if (saved) saved = closed;
  }
  if (saved) log.line(titleName, "shortcut", link, target);
  if (!saved) failedCall(saved);
  showFileProgress(1, 1, true);
  showFileProgress(0, 0, false);
  return saved.ok();
}

void InstallRun::unregisterTitle(AppInfo& title) {
  uninstall_entry::remove(title);
  title.unregisterInstall();
  // The machine's record of this install goes whole: nobody was given a copy of it yet.
  title.undoRegisterInstall();
}
