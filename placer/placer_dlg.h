#pragma once

#include "ui/dialog.h"

// The installer's main window (template 105): the titles to tick, the target directory, the
// run and its progress. Escape and the close box end the installer while no run is going on.
class PlacerDlg : public ui::Dialog {
 public:
  PlacerDlg();

  bool OnInitDialog() override;
  void OnOK() override {}  // Enter does nothing
  void OnCancel() override;
};
