#pragma once

#include <cstdint>

#include "core/dual_string.h"
#include "ui/dialog.h"

// The choice of the source drive (template 180): lists the drives whose flags are set, the
// first one selected, and keeps the one chosen when the window closes. The caption stays the
// template's. Answers "QueryCancelAutoPlay" while it is open.
class DriveDialog : public ui::Dialog {
 public:
  DriveDialog();

  bool OnInitDialog() override;
  // Both buttons close the window; the choice is read as it closes.
  void OnOK() override;
  void OnCancel() override;
  bool OnUnhandledMessage(uint32_t message, uintptr_t wParam, intptr_t lParam,
                          intptr_t* result) override;

  uint32_t autoPlayMessage;  // number of "QueryCancelAutoPlay"; 0 until first needed
  int32_t driveFlags[26];    // non-zero: list the drive of that letter (A to Z)
  int32_t chosenDrive;       // the letter chosen (its character code), 0 for none

 private:
  // What the window's destruction does: takes the selected entry's letter.
  void takeChoice();
};

// The prompt for a missing data volume (template 174) with the product caption; `message`,
// when set, replaces the template's text. OK (1) means "look again", 中止 (2) gives up.
// Answers "QueryCancelAutoPlay", so inserting the disc asked for starts no AutoPlay program.
class InsertDialog : public ui::Dialog {
 public:
  InsertDialog();

  bool OnInitDialog() override;
  bool OnUnhandledMessage(uint32_t windowMessage, uintptr_t wParam, intptr_t lParam,
                          intptr_t* result) override;

  uint32_t autoPlayMessage;  // number of "QueryCancelAutoPlay"; 0 until first needed
  DualString message;        // the text to show
};
