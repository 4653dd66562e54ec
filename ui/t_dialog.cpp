/*
 * Shows message dialogs under one fixed caption, optionally with lines joined into the text of one
 * control.
 */
#include "ui/t_dialog.h"

TDialog::TDialog(int templateId)
    : ui::MessageDialog(templateId, u"ほしかげ堂スペシャルパック インストール") {}

int TDialog::show(int templateId) {
  TDialog dialog(templateId);
  return dialog.DoModal();
}

namespace {

// A message with a text set into one of its controls.
class TextDialog : public TDialog {
 public:
  TextDialog(int templateId, int controlId, DualString text)
      : TDialog(templateId), controlId_(controlId), text_(std::move(text)) {}
  bool OnInitDialog() override {
    TDialog::OnInitDialog();
    // Set here because the window is bound only once the dialog is being shown.
    window().setText(controlId_, text_);
    return true;
  }

 private:
  int controlId_;
  DualString text_;
};

}  // namespace

int TDialog::show(int templateId, int controlId, const std::vector<DualString>& lines) {
  DualString text(u"");
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text.append(DualString(u"\r\n"));
    // Caps the text: if kShownLines were 3, five lines would give the first three and then a
    // fourth line holding only the ellipsis, while exactly three would show without it.
    if (i == kShownLines) {
      text.append(DualString(u"…"));
      break;
    }
    text.append(lines[i]);
  }
  return TextDialog(templateId, controlId, text).DoModal();
}
