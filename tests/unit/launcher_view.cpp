/*
 * Reads the title's button from inside a scripted dialog step, which must be registered before
 * DoModal runs the dialog and fills the result.
 */
#include "tests/unit/launcher_view.h"

#include "setup/resource.h"
#include "setup/setup_dlg.h"
#include "setup_resources.h"
#include "ui/host/host_dialog_runner.h"

bool launcherShows(const AppInfo& title) {
  ui::host::HostDialogRunner runner{setupResources()};
  bool shown = false;
  runner.expect(IDD_SETUP, [&](ui::host::HostWindow& window) {
    shown = window.isEnabled(title.controlId());
    window.pressEnter();
  });
  SetupDlg dialog;
  dialog.DoModal();
  return shown;
}
