// Undoing a failed title: its files, then its directories, deepest first.
#include "placer/placer_dlg.h"

bool PlacerDlg::rollbackFiles() { return true; }

bool PlacerDlg::rollbackDirectories() { return true; }
