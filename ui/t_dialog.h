#pragma once

#include "ui/dialog.h"

// The plain message dialog of the installer and the uninstaller: shows a template as it is,
// with the installer's product caption "ほしかげ堂スペシャルパック インストール" in place of the
// template's own (both programs show that caption), and returns the id of the button that
// closed it (Escape and the close box give 2).
class TDialog : public ui::MessageDialog {
 public:
  explicit TDialog(int templateId);

  // Shows message dialog templateId and returns the button id.
  static int show(int templateId);
};
