#include "setup/setup_app.h"

#include "core/program_exclusion.h"
#include "setup/setup_dlg.h"
#include "ui/dialog.h"

bool SetupApp::InitInstance() {
  const auto ownMutex = enterProgramExclusion(kSetupExclusion, ui::runMessageDialog);
  SetupDlg dialog;
  dialog.DoModal();
  return false;
}
