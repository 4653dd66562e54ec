#include "placer/placer_app.h"

#include "core/install_journal.h"
#include "core/program_exclusion.h"
#include "placer/placer_dlg.h"
#include "placer/resource.h"
#include "ui/dialog.h"

bool PlacerApp::InitInstance() {
  const auto ownMutex = enterProgramExclusion(kPlacerExclusion, ui::runMessageDialog);
  if (undoInterruptedInstall()) ui::runMessageDialog(IDD_INSTALL_UNDONE);
  PlacerDlg dialog;
  dialog.DoModal();
  return false;
}
