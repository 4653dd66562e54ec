/*
 * Sends modal runs through one process-wide runner pointer and turns control commands into the OK,
 * Cancel and click hooks. A runner must be installed before the first DoModal, or the process
 * aborts.
 */
#include "ui/dialog.h"

#include <cstdio>
#include <cstdlib>

namespace ui {
namespace {
DialogRunner* currentRunner = nullptr;
}  // namespace

int Dialog::DoModal() { return runner().runModal(*this); }

bool Dialog::OnCommand(uint32_t wParam, intptr_t /*lParam*/) {
  const uint32_t notification = wParam >> 16;
  const int id = static_cast<int>(wParam & 0xFFFF);
  // Only notification 0, a plain click, is routed: wParam 0x00010002 has 1 in its high word, so it
  // returns false and OnCancel does not run.
  if (notification != 0) return false;
  if (id == kIdOk) {
    OnOK();
  } else if (id == kIdCancel) {
    OnCancel();
  } else {
    OnClicked(id);
  }
  return true;
}

bool MessageDialog::OnInitDialog() {
  if (!caption_.isEmpty()) window().setCaption(caption_);
  return true;
}

DialogRunner* installRunner(DialogRunner* runner) {
  DialogRunner* previous = currentRunner;
  currentRunner = runner;
  return previous;
}

DialogRunner& runner() {
  if (currentRunner == nullptr) {
    std::fprintf(stderr, "a dialog was shown before a dialog runner was installed\n");
    std::abort();
  }
  return *currentRunner;
}

int runMessageDialog(int templateId) {
  MessageDialog dialog(templateId);
  return dialog.DoModal();
}

int runCaptionedMessageDialog(int templateId, const DualString& caption) {
  MessageDialog dialog(templateId, caption);
  return dialog.DoModal();
}

}  // namespace ui
