#include "placer/placer_app.h"

#include "core/program_exclusion.h"
#include "placer/placer_dlg.h"
#include "ui/dialog.h"

bool PlacerApp::InitInstance() {
  const auto ownMutex = enterProgramExclusion(kPlacerExclusion, ui::runMessageDialog);
  PlacerDlg dialog;
  dialog.DoModal();
  return false;
}
