#include "placer/placer_dlg.h"

#include "placer/resource.h"
#include "placer/texts.h"
#include "platform/services.h"

PlacerDlg::PlacerDlg() : ui::Dialog(IDD_PLACER) {}

bool PlacerDlg::OnInitDialog() {
  window().setIcon(IDI_PLACER);
  window().setCaption(placer_texts::kProductCaption);
  return true;
}

void PlacerDlg::OnCancel() { platform::process().exit(0); }
