#pragma once

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ui/dialog.h"
#include "ui/resource_table.h"

// Dialogs without a window system: controls live in memory, and the user is a script of
// steps that a test queues before the code under test shows its dialogs. Given the program's
// resource table, a window has exactly the controls of its template, with their texts and
// initial states, and acts like the real one where the dialogs can tell (a click on a disabled
// control does nothing, an auto check box toggles before its click arrives, a sorted list
// sorts, a missing picture does not load).
namespace ui::host {

// A picture "decoded" from the resource table: its id and the size its file declares.
class HostImage : public Image {
 public:
  HostImage(int resourceId, int width, int height)
      : resourceId_(resourceId), width_(width), height_(height) {}
  int width() const override { return width_; }
  int height() const override { return height_; }
  int resourceId() const { return resourceId_; }

 private:
  int resourceId_;
  int width_;
  int height_;
};

class HostWindow : public Window {
 public:
  // Without a template the window has no fixed control set: a control exists once it is used.
  HostWindow(Dialog& dialog, const DialogTemplate* dialogTemplate, const ResourceTable* resources);

  void setCaption(const DualString& caption) override { caption_ = caption; }
  DualString caption() const override { return caption_; }
  bool hasControl(int id) const override { return controls_.count(id) != 0; }
  DualString text(int id) const override;
  void setText(int id, const DualString& text) override;
  bool isChecked(int id) const override;
  void setChecked(int id, bool checked) override;
  bool isEnabled(int id) const override;
  void setEnabled(int id, bool enabled) override;
  void setIcon(int iconId) override { iconId_ = iconId; }
  std::unique_ptr<Image> loadPng(int resourceId) override;
  void setButtonImage(int id, const Image* image) override;
  void setToolTip(int id, const DualString& text) override;
  void setTimer(int timerId, unsigned periodMs) override { timers_[timerId] = periodMs; }
  void killTimer(int timerId) override { timers_.erase(timerId); }
  void setProgressRange(int id, int low, int high) override;
  void setProgressPosition(int id, int position) override;
  int addListItem(int id, const DualString& text) override;
  void selectListItem(int id, int index) override;
  int selectedListItem(int id) const override;
  uint32_t registerMessage(const DualString& name) override;
  bool allowMessageFromLowerRights(uint32_t message) override;
  bool setSessionEndBlockReason(const DualString& reason) override {
    sessionEndBlockReason_ = reason;
    return true;
  }
  void endDialog(int result) override;
  void pumpMessages() override;

  // What a user does: clicks a button (through the dialog's OnCommand), ticks a box.
  void click(int id);
  // Enter and Escape (and the close box, which acts as Escape) reach the dialog as commands 1
  // and 2 whether or not the template has such buttons, as the system's dialog manager sends.
  void pressEnter() { dialog_.OnCommand(kIdOk, 0); }
  void pressEscape() { dialog_.OnCommand(kIdCancel, 0); }
  // What the system does: a timer period passes, a message arrives. sendMessage returns the
  // dialog's answer, or 0 when it did not handle the message.
  void fireTimer(int timerId);
  intptr_t sendMessage(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
  // What the system does for a message from a program of lower rights: drops it unless the
  // window let it through; else as sendMessage.
  intptr_t sendMessageFromLowerRights(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);

  bool ended() const { return ended_; }
  int result() const { return result_; }
  Dialog& dialog() { return dialog_; }
  int icon() const { return iconId_; }
  const Image* buttonImage(int id) const;
  // The control's tip as UTF-8; empty when it has none.
  std::string toolTip(int id) const;
  // The period of a running timer, 0 when it is not running.
  unsigned timerPeriod(int timerId) const;
  int progressPosition(int id) const;
  // The reason shown while the window holds up the end of the session, as UTF-8; empty: none.
  std::string sessionEndBlockReason() const { return sessionEndBlockReason_.toUtf8(); }
  std::vector<std::string> listItems(int id) const;

  // Steps queued to run the next time the code under test pumps messages.
  std::deque<std::function<void(HostWindow&)>> pendingDuringWork;
  // A step run once at every pump, after the pending ones (a user watching the progress).
  std::function<void(HostWindow&)> atEveryPump;

 private:
  struct Control {
    const ControlTemplate* source = nullptr;
    DualString text;
    bool checked = false;
    bool enabled = true;
    const Image* image = nullptr;
    DualString toolTip;
    int progressLow = 0, progressHigh = 100, progressPosition = 0;
    std::vector<DualString> items;
    int selected = -1;
  };
  Control* find(int id);
  const Control* find(int id) const;

  Dialog& dialog_;
  const ResourceTable* resources_;
  bool fixedControls_;
  DualString caption_;
  DualString sessionEndBlockReason_;
  std::map<int, Control> controls_;
  std::map<int, unsigned> timers_;
  std::set<uint32_t> allowedFromLowerRights_;
  int iconId_ = 0;
  bool ended_ = false;
  int result_ = 0;
};

class HostDialogRunner : public DialogRunner {
 public:
  using Step = std::function<void(HostWindow&)>;

  // With the program's resource table every dialog gets exactly its template's controls, and
  // showing a template the program does not have fails the test.
  explicit HostDialogRunner(const ResourceTable& resources);
  // Without one, controls exist once they are used (for tests of the framework itself).
  HostDialogRunner();
  ~HostDialogRunner() override;

  // The next dialog shown must be templateId; step acts on it as the user would.
  void expect(int templateId, Step step);
  // The next dialog shown must be templateId; the user presses buttonId.
  void answer(int templateId, int buttonId);

  int runModal(Dialog& dialog) override;

  // Every dialog shown, in order, with the caption it had after its initialisation.
  struct Shown {
    int templateId;
    std::string caption;
  };
  const std::vector<Shown>& shown() const { return shown_; }
  bool allStepsUsed() const { return steps_.empty(); }

 private:
  struct Expected {
    int templateId;
    Step step;
  };
  const ResourceTable* resources_;
  std::deque<Expected> steps_;
  std::vector<Shown> shown_;
  DialogRunner* previous_;
};

}  // namespace ui::host
