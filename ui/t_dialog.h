#pragma once

#include <vector>

#include "ui/dialog.h"

// The plain message dialog of the installer and the uninstaller: shows a template as it is,
// with the installer's product caption "ほしかげ堂スペシャルパック インストール" in place of the
// template's own (both programs show that caption), and returns the id of the button that
// closed it (Escape and the close box give 2). Every message of the two programs goes through
// it, at their start as during a run; only the messages whose templates' captions are their
// own (the related-program messages 171 and 190, the uninstaller's 129) keep those, through
// ui::runMessageDialog.
class TDialog : public ui::MessageDialog {
 public:
  explicit TDialog(int templateId);

  // Shows message dialog templateId and returns the button id.
  static int show(int templateId);
  // The same with `lines` in its control `controlId`, one a line (a message that names what
  // stayed): the first few, and "…" for the rest, which the log names.
  static int show(int templateId, int controlId, const std::vector<DualString>& lines);

  // How many lines such a control shows.
  static constexpr size_t kShownLines = 4;
};
