#pragma once

#include "ui/dialog.h"

namespace ui::win32 {

// Registers the common control classes and installs the runner that shows dialogs as real
// modal dialog windows made from the program's .rc templates.
void installDialogRunner();

}  // namespace ui::win32
