#pragma once

// What a program's .rc file holds, as data: its dialog templates with their controls, and the
// ids of its icons and pictures. tools/rc_table.py generates each program's table from the .rc
// at build time, so the host binding builds exactly the controls the real templates have, and
// tests can check the layout without Windows.
namespace ui {

enum class ControlKind {
  PushButton,   // PUSHBUTTON, DEFPUSHBUTTON
  CheckBox,     // AUTOCHECKBOX, CHECKBOX
  GroupBox,     // GROUPBOX
  Text,         // LTEXT, CTEXT, RTEXT and other statics
  Edit,         // EDITTEXT
  ComboBox,     // COMBOBOX
  ProgressBar,  // the common controls' progress bar
  Other,
};

// One control of a template; positions and sizes in dialog units.
struct ControlTemplate {
  int id;  // -1 for controls the code never addresses
  ControlKind kind;
  const char* text;  // UTF-8
  int x, y, width, height;
  bool defaultButton;  // DEFPUSHBUTTON or BS_DEFPUSHBUTTON
  bool autoCheck;      // a check box that toggles itself when clicked
  bool bitmap;         // BS_BITMAP: shows a picture instead of its text
  bool sorted;         // CBS_SORT
  bool disabled;       // WS_DISABLED
  bool tabStop;        // WS_TABSTOP, as the statement gives it by default or the style sets it
};

struct DialogTemplate {
  int id;
  const char* caption;  // UTF-8
  const char* fontName;
  int fontSize;
  int width, height;
  const ControlTemplate* controls;
  int controlCount;

  // The first control with the id, or null.
  const ControlTemplate* control(int controlId) const {
    for (int i = 0; i < controlCount; ++i) {
      if (controls[i].id == controlId) return &controls[i];
    }
    return nullptr;
  }
};

// A picture resource of type "PNG", with the size its file declares.
struct PngResource {
  int id;
  int width, height;
};

struct ResourceTable {
  const DialogTemplate* dialogs;
  int dialogCount;
  const PngResource* pngs;
  int pngCount;
  const int* iconIds;
  int iconCount;

  const DialogTemplate* dialog(int templateId) const {
    for (int i = 0; i < dialogCount; ++i) {
      if (dialogs[i].id == templateId) return &dialogs[i];
    }
    return nullptr;
  }
  const PngResource* png(int resourceId) const {
    for (int i = 0; i < pngCount; ++i) {
      if (pngs[i].id == resourceId) return &pngs[i];
    }
    return nullptr;
  }
  bool hasIcon(int iconId) const {
    for (int i = 0; i < iconCount; ++i) {
      if (iconIds[i] == iconId) return true;
    }
    return false;
  }
};

}  // namespace ui
