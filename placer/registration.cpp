// A title made known to the system: its settings, its uninstall entry, its Start-menu shortcuts.
#include "placer/placer_dlg.h"

bool PlacerDlg::registerTitle(AppInfo& /*title*/) { return false; }

bool PlacerDlg::createShortcut(const DualString& /*target*/, const DualString& /*arguments*/,
                               const DualString& /*link*/, const DualString& /*description*/) {
  return false;
}

void PlacerDlg::unregisterTitle(AppInfo& /*title*/) {}
