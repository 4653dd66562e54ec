#pragma once

#include <cstdint>

#include "core/dual_string.h"

// The small dialog framework the three programs are written against. A dialog is a portable
// class with the framework's override names; it reads and changes its window only through
// `Window`. The runner binds it to a real dialog window (ui/win32) or to in-memory controls
// with scripted answers (ui/host).
namespace ui {

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

// What a dialog may read and change of its window, by control id.
class Window {
 public:
  virtual ~Window() = default;

  virtual void setCaption(const DualString& caption) = 0;
  virtual DualString caption() const = 0;
  virtual bool hasControl(int id) const = 0;
  virtual DualString text(int id) const = 0;
  virtual void setText(int id, const DualString& text) = 0;
  virtual bool isChecked(int id) const = 0;
  virtual void setChecked(int id, bool checked) = 0;
  virtual bool isEnabled(int id) const = 0;
  virtual void setEnabled(int id, bool enabled) = 0;

  // Ends the modal loop; DoModal returns the result.
  virtual void endDialog(int result) = 0;
  // Dispatches pending window messages, so that long work keeps the window alive.
  virtual void pumpMessages() = 0;
};

// A modal dialog made from a template of the program's resources.
class Dialog {
 public:
  explicit Dialog(int templateId) : templateId_(templateId) {}
  virtual ~Dialog() = default;
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  int templateId() const { return templateId_; }

  // Shows the dialog modally and returns the result it ended with.
  int DoModal();
  void EndDialog(int result) { window().endDialog(result); }

  // Framework hooks. OnInitDialog returns true to let the framework set the focus.
  virtual bool OnInitDialog() { return true; }
  // A command from a control (notification code in the high word of wParam, id in the low
  // word). The default routes clicks: 1 to OnOK, 2 to OnCancel, others to OnClicked.
  virtual bool OnCommand(uint32_t wParam, intptr_t lParam);
  virtual void OnOK() { EndDialog(kIdOk); }
  virtual void OnCancel() { EndDialog(kIdCancel); }
  // A click on a button other than 1 and 2: the programs' message maps live here.
  virtual void OnClicked(int /*id*/) {}

  // Valid from OnInitDialog until the dialog has ended.
  Window& window() const { return *window_; }
  bool isOpen() const { return window_ != nullptr; }

  // Used by the runners to bind and unbind the window.
  void attachWindow(Window* window) { window_ = window; }

 private:
  int templateId_;
  Window* window_ = nullptr;
};

// A message dialog: shows a template as it is and returns the id of the button that closed it
// (Escape and the close box give 2). With a caption, the template's caption is replaced.
class MessageDialog : public Dialog {
 public:
  explicit MessageDialog(int templateId, DualString caption = DualString())
      : Dialog(templateId), caption_(std::move(caption)) {}
  bool OnInitDialog() override;
  void OnClicked(int id) override { EndDialog(id); }

 private:
  DualString caption_;
};

// Binds dialogs to windows and runs their modal loop.
class DialogRunner {
 public:
  virtual ~DialogRunner() = default;
  virtual int runModal(Dialog& dialog) = 0;
};

// The process-wide runner; installs one and returns the one installed before.
DialogRunner* installRunner(DialogRunner* runner);
DialogRunner& runner();

// Shows message dialog templateId with its own caption and returns the button id.
int runMessageDialog(int templateId);

}  // namespace ui
