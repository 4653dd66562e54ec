#include "ui/t_dialog.h"

TDialog::TDialog(int templateId)
    : ui::MessageDialog(templateId, u"ほしかげ堂スペシャルパック インストール") {}

int TDialog::show(int templateId) {
  TDialog dialog(templateId);
  return dialog.DoModal();
}
