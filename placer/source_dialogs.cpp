/*
 * Lets the user pick one of the flagged drives, or asks for a disc to be inserted. The caller
 * fills in driveFlags or the message between construction and opening, as OnInitDialog reads them,
 * and takes chosenDrive after closing.
 */
#include "placer/source_dialogs.h"

#include "placer/resource.h"
#include "placer/texts.h"
#include "ui/auto_play.h"

DriveDialog::DriveDialog() : ui::Dialog(IDD_SELECT_DRIVE), autoPlayMessage(0), chosenDrive(0) {
  for (int32_t& flag : driveFlags) flag = 0;
}

bool DriveDialog::OnInitDialog() {
  ui::acceptAutoPlayQueries(window(), autoPlayMessage);
  for (int i = 0; i < 26; ++i) {
    if (driveFlags[i] == 0) continue;
    const char16_t name[] = {static_cast<char16_t>(u'A' + i), u':', 0};
    window().addListItem(IDC_DRIVE_LIST, name);
  }
  window().selectListItem(IDC_DRIVE_LIST, 0);
  return true;
}

void DriveDialog::OnOK() {
  takeChoice();
  EndDialog(ui::kIdOk);
}

void DriveDialog::OnCancel() {
  // The selection is stored on cancelling too, so only the dialog's result tells the two endings
  // apart.
  takeChoice();
  EndDialog(ui::kIdCancel);
}

void DriveDialog::takeChoice() {
  // The list is sorted and the letters went in alphabetically, so the k-th entry is the k-th
  // letter whose flag is set.
  const int selected = window().selectedListItem(IDC_DRIVE_LIST);
  // Without a selection chosenDrive keeps its value, 0 at first.
  if (selected < 0) return;
  int k = 0;
  for (int i = 0; i < 26; ++i) {
    if (driveFlags[i] == 0) continue;
    // With D and F flagged and entry 1 selected, D is counted as 0 and F matches.
    if (k++ == selected) {
      chosenDrive = 'A' + i;
      return;
    }
  }
}

bool DriveDialog::OnUnhandledMessage(uint32_t message, uintptr_t /*wParam*/, intptr_t /*lParam*/,
                                     intptr_t* result) {
  return ui::answerAutoPlayQuery(window(), autoPlayMessage, message, result);
}

InsertDialog::InsertDialog() : ui::Dialog(IDD_INSERT_DISC), autoPlayMessage(0) {}

bool InsertDialog::OnInitDialog() {
  ui::acceptAutoPlayQueries(window(), autoPlayMessage);
  window().setCaption(placer_texts::kProductCaption);
  // An empty message leaves the template's own text in place.
  if (!message.isEmpty()) window().setText(IDC_INSERT_MESSAGE, message);
  return true;
}

bool InsertDialog::OnUnhandledMessage(uint32_t windowMessage, uintptr_t /*wParam*/,
                                      intptr_t /*lParam*/, intptr_t* result) {
  return ui::answerAutoPlayQuery(window(), autoPlayMessage, windowMessage, result);
}
