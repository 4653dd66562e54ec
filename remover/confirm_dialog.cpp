/*
 * Keeps the text given at construction until OnInitDialog, when the dialog's controls exist and
 * can show it.
 */
#include "remover/confirm_dialog.h"

#include "remover/resource.h"
#include "remover/texts.h"

ConfirmDialog::ConfirmDialog(const DualString& shownText)
    : ui::Dialog(IDD_CONFIRM), text(shownText.wide(), shownText.length()) {}

bool ConfirmDialog::OnInitDialog() {
  window().setCaption(remover_texts::kMessageCaption);
  window().setText(IDC_CONFIRM_TEXT, text);
  return true;
}
