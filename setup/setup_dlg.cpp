#include "setup/setup_dlg.h"

#include "core/account_copy.h"
#include "core/run_log.h"
#include "core/title_catalogue.h"
#include "platform/services.h"
#include "setup/program_starts.h"
#include "setup/resource.h"
#include "setup/texts.h"

SetupDlg::SetupDlg() : ui::Dialog(IDD_SETUP), appIcon(IDI_SETUP), stateWatch(titleStateKeys()) {}

bool SetupDlg::OnInitDialog() {
  window().setIcon(appIcon);
  window().setCaption(setup_texts::kProductCaption);
  for (const AppInfo* title : titleCatalogue()) {
    std::unique_ptr<ui::Image> image = window().loadPng(title->imageId());
    window().setButtonImage(title->controlId(), image.get());
    titleImages.append(image.release());
    // A bitmap button does not draw its text; screen readers read it as the button's name.
    window().setText(title->controlId(), title->displayName());
    window().setEnabled(title->controlId(), false);
    window().setToolTip(title->controlId(), titleTip(*title, false));
  }
  stateWatch.mustRead();  // always true the first time: it starts watching before the first read
  refreshControls();
  window().setTimer(kRefreshTimer, kRefreshPeriodMs);
  return true;
}

void SetupDlg::refreshControls() {
  // The machine's state decides; this account's copy of the settings, which the titles'
  // programs read, is first brought in line with it (whoever approved the install).
  RunLog noLog;
  account_copy::bringUpToDate(noLog);
  bool anyMissing = false;
  bool anyRemovable = false;
  for (const AppInfo* title : titleCatalogue()) {
    // A title installed by other means for this account alone stays playable, as always.
    const bool registered = title->isRegisteredOnMachine() || title->isRegistered();
    if (window().isEnabled(title->controlId()) != registered) {
      window().setEnabled(title->controlId(), registered);
      window().setToolTip(title->controlId(), titleTip(*title, registered));
    }
    if (!registered) {
      anyMissing = true;
    } else if (!anyRemovable && title->isInstalledOnMachine()) {
      // One title installed by the pack is enough to offer the uninstaller; asking the others
      // would only read the pack's list again (each read costs a server round trip under Wine).
      anyRemovable = true;
    }
  }
  window().setEnabled(IDC_INSTALL, anyMissing);
  window().setEnabled(IDC_UNINSTALL, anyRemovable);
}

DualString SetupDlg::titleTip(const AppInfo& title, bool registered) {
  return registered ? title.displayName() : title.displayName() + setup_texts::kNotInstalledNote;
}

void SetupDlg::OnTimer(int /*timerId*/) {
  if (stateWatch.mustRead()) refreshControls();
}

bool SetupDlg::OnCommand(uint32_t wParam, intptr_t lParam) {
  if ((wParam >> 16) == 0) {
    const int id = static_cast<int>(wParam & 0xFFFF);
    for (const AppInfo* title : titleCatalogue()) {
      if (title->controlId() != id) continue;
      const DualString program =
          title->isRegisteredOnMachine() ? title->machineProgramPath() : title->programPath();
      if (openFile(program)) return true;
      break;
    }
  }
  return ui::Dialog::OnCommand(wParam, lParam);
}

void SetupDlg::OnCancel() { platform::process().exit(0); }

void SetupDlg::OnClicked(int id) {
  switch (id) {
    case IDC_INSTALL:
      OnInstall();
      break;
    case IDC_UNINSTALL:
      OnUninstall();
      break;
    case IDC_README:
      OnReadme();
      break;
    case IDC_WEB_SITE:
      OnWebSite();
      break;
    default:
      break;
  }
}

void SetupDlg::OnInstall() {
  // The installer takes its source folder from the first word of its parameters, so a
  // launcher path with a blank is quoted to reach it whole.
  shellOpen(moduleDirectory() + setup_texts::kInstallerFile, asOneWord(modulePath()));
}

void SetupDlg::OnUninstall() { openFile(moduleDirectory() + setup_texts::kUninstallerFile); }

void SetupDlg::OnReadme() { openFile(moduleDirectory() + setup_texts::kReadmeFile); }

void SetupDlg::OnWebSite() { openWebSite(setup_texts::kWebSiteAddress); }
