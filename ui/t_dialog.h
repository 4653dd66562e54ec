#pragma once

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
};
