// The install run: the ticked titles one after another into the target directory.
#include "placer/placer_dlg.h"
#include "placer/resource.h"
#include "ui/t_dialog.h"

// Until the run is built, the execute button reports that nothing was installed.
void PlacerDlg::runInstall() { TDialog::show(IDD_INSTALL_STOPPED); }

bool PlacerDlg::isUnderProgramFiles(const DualString& /*path*/) { return false; }

bool PlacerDlg::makeDirectory(const DualString& /*path*/) { return false; }

bool PlacerDlg::hasFreeSpace() { return false; }
