#pragma once

#include "core/dual_string.h"
#include "ui/dialog.h"

// The read-only list of what a removal run is about to delete (template 170). DoModal returns
// 1 for "OK" and 2 for "キャンセル", Escape or the close box.
class ConfirmDialog : public ui::Dialog {
 public:
  explicit ConfirmDialog(const DualString& shownText);
  bool OnInitDialog() override;

 private:
  DualString text;  // CR LF line ends, shown as it is
};
