#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/dialog.h"

// Dialogs without a window system: controls live in memory, and the user is a script of
// steps that a test queues before the code under test shows its dialogs.
namespace ui::host {

class HostWindow : public Window {
 public:
  explicit HostWindow(Dialog& dialog) : dialog_(dialog) {}

  void setCaption(const DualString& caption) override { caption_ = caption; }
  DualString caption() const override { return caption_; }
  bool hasControl(int id) const override { return controls_.count(id) != 0; }
  DualString text(int id) const override;
  void setText(int id, const DualString& text) override { controls_[id].text = text; }
  bool isChecked(int id) const override;
  void setChecked(int id, bool checked) override { controls_[id].checked = checked; }
  bool isEnabled(int id) const override;
  void setEnabled(int id, bool enabled) override { controls_[id].enabled = enabled; }
  void endDialog(int result) override;
  void pumpMessages() override;

  // What a user does: clicks a button (through the dialog's OnCommand), ticks a box.
  void click(int id);
  bool ended() const { return ended_; }
  int result() const { return result_; }
  Dialog& dialog() { return dialog_; }

  // Steps queued to run the next time the code under test pumps messages.
  std::deque<std::function<void(HostWindow&)>> pendingDuringWork;

 private:
  struct Control {
    DualString text;
    bool checked = false;
    bool enabled = true;
  };
  Dialog& dialog_;
  DualString caption_;
  std::map<int, Control> controls_;
  bool ended_ = false;
  int result_ = 0;
};

class HostDialogRunner : public DialogRunner {
 public:
  using Step = std::function<void(HostWindow&)>;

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
  std::deque<Expected> steps_;
  std::vector<Shown> shown_;
  DialogRunner* previous_;
};

}  // namespace ui::host
