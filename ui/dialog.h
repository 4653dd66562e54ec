#pragma once

#include <cstdint>
#include <memory>

#include "core/dual_string.h"

// The small dialog framework the three programs are written against. A dialog is a portable
// class with the framework's override names; it reads and changes its window only through
// `Window`. The runner binds it to a real dialog window (ui/win32) or to in-memory controls
// with scripted answers (ui/host).
namespace ui {

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

// System messages a dialog answers in OnUnhandledMessage, by the system's numbers.
constexpr uint32_t kMessageQueryEndSession = 0x0011;  // log-off or shutdown asked; 0 is "not now"
constexpr uint32_t kMessageEndSession = 0x0016;       // wParam non-zero: the session ends now

// A picture from the program's resources, ready to be shown on a button. It belongs to whoever
// loaded it and does not depend on the window it was loaded through; a button showing it must
// not outlive it.
class Image {
 public:
  virtual ~Image() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
};

// What a dialog may read and change of its window, by control id. Like the system's own calls,
// operations on an id the template does not have change nothing and read as empty, unchecked
// and disabled.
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

  // The icon resource shown as the window's big and small icon, drawn in the client area
  // while the window is minimised, and given as its drag icon.
  virtual void setIcon(int iconId) = 0;

  // Decodes the program's resource of type "PNG"; null when it is missing or undecodable.
  virtual std::unique_ptr<Image> loadPng(int resourceId) = 0;
  // Shows the image on a bitmap button; null shows none. While the button is disabled it shows
  // the image muted (grey and lightened), so that it stays recognisable. The picture is drawn
  // at the size that fills the button, and again when the window moves to a screen of another
  // scale.
  virtual void setButtonImage(int id, const Image* image) = 0;
  // The tip shown while the pointer rests on the control, enabled or disabled.
  virtual void setToolTip(int id, const DualString& text) = 0;

  // A window timer: OnTimer(timerId) about every periodMs until killed or the window ends.
  // Setting a timer again replaces its period.
  virtual void setTimer(int timerId, unsigned periodMs) = 0;
  virtual void killTimer(int timerId) = 0;

  virtual void setProgressRange(int id, int low, int high) = 0;
  virtual void setProgressPosition(int id, int position) = 0;

  // The list of a combo box. A sorted list keeps its items in order; addListItem returns the
  // position the item took, or -1.
  virtual int addListItem(int id, const DualString& text) = 0;
  virtual void selectListItem(int id, int index) = 0;
  virtual int selectedListItem(int id) const = 0;  // -1 when none is selected

  // The number of a message registered by name, the same in every program of the session.
  virtual uint32_t registerMessage(const DualString& name) = 0;
  // Lets a message from programs of lower rights (the unelevated shell) reach this window,
  // where the system filters such messages (Windows Vista on); true when it now gets through.
  virtual bool allowMessageFromLowerRights(uint32_t message) = 0;

  // The reason the system shows while this window holds up a log-off or shutdown (Windows
  // Vista on; earlier systems show none); an empty reason takes it away. True when the system
  // took it.
  virtual bool setSessionEndBlockReason(const DualString& reason) = 0;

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
  // A window timer set with Window::setTimer.
  virtual void OnTimer(int /*timerId*/) {}
  // Every window message the framework does not handle itself passes here first. Return true
  // when the dialog handled it, with *result the value the message answers.
  virtual bool OnUnhandledMessage(uint32_t /*message*/, uintptr_t /*wParam*/, intptr_t /*lParam*/,
                                  intptr_t* /*result*/) {
    return false;
  }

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
// The same with the caption replaced, as the programs' own message dialogs show it.
int runCaptionedMessageDialog(int templateId, const DualString& caption);

}  // namespace ui
