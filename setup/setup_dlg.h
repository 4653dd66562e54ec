#pragma once

#include "core/dual_string.h"
#include "core/ptr_list.h"
#include "setup/title_state_watch.h"
#include "ui/dialog.h"

// The launcher's menu (template 105): one picture button per title of the catalogue, enabled
// while the title is registered, that starts the title's program (its text and tip name the
// title); and four buttons that start
// the installer, the uninstaller, the read-me and the web site. Every 50 ms it reads the titles'
// state again when their registry keys may have changed, so the buttons follow installs and
// removals made while the menu is open. Escape and the close box end the process at once.
class AppInfo;

class SetupDlg : public ui::Dialog {
 public:
  SetupDlg();

  bool OnInitDialog() override;
  // Clicks of the title buttons first, then the routing of the other buttons.
  bool OnCommand(uint32_t wParam, intptr_t lParam) override;
  void OnCancel() override;
  void OnTimer(int timerId) override;
  void OnClicked(int id) override;

  // Enables each title's button while the title is registered, the install button while some
  // title is not, and the uninstall button while some title is installed by the pack.
  void refreshControls();

  // A title button's tip: the title's name, and while the title is not installed, a note that
  // says so.
  static DualString titleTip(const AppInfo& title, bool registered);

  void OnInstall();
  void OnUninstall();
  void OnReadme();
  void OnWebSite();

  static constexpr int kRefreshTimer = 1;
  static constexpr unsigned kRefreshPeriodMs = 50;

 private:
  PtrList<ui::Image> titleImages;  // one per catalogue title, null where a picture did not load
  int appIcon;                     // icon resource of the window
  TitleStateWatch stateWatch;      // whether the next tick must read the titles' state
};
