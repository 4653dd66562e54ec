// The host binding of the dialog layer: windows made from a resource table act as the real ones
// do where a dialog can tell.

#include "ui/host/host_dialog_runner.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

using ui::ControlKind;
using ui::host::HostWindow;

// A template with one control of each kind the programs use.
const ui::ControlTemplate kControls[] = {
    // id, kind, text, x, y, w, h, default, autoCheck, bitmap, sorted, disabled, tabStop
    {1, ControlKind::PushButton, "OK", 0, 0, 50, 14, true, false, false, false, false, true},
    {10, ControlKind::CheckBox, "tick", 0, 0, 50, 10, false, true, false, false, false, true},
    {11, ControlKind::PushButton, "later", 0, 0, 50, 14, false, false, false, false, true, true},
    {12, ControlKind::ComboBox, "", 0, 0, 50, 80, false, false, false, true, false, true},
    {13, ControlKind::ProgressBar, "", 0, 0, 50, 8, false, false, false, false, false, false},
    {14, ControlKind::PushButton, "", 0, 0, 28, 45, false, false, true, false, false, true},
    {-1, ControlKind::Text, "label", 0, 0, 50, 8, false, false, false, false, false, false},
};
// The final 7 is the number of entries in kControls, so a control added there needs this count
// raised with it. 200 is the id that Probe and the scripts below ask for.
const ui::DialogTemplate kDialogs[] = {{200, "test", "MS UI Gothic", 9, 100, 100, kControls, 7}};
const ui::PngResource kPngs[] = {{300, 44, 64}};
const int kIcons[] = {128};
// Each array is followed by its length: one dialog, one picture, one icon.
const ui::ResourceTable kResources{kDialogs, 1, kPngs, 1, kIcons, 1};

// A dialog that records what reaches it.
class Probe : public ui::Dialog {
 public:
  Probe() : ui::Dialog(200) {}
  // Runs inside OnInitDialog, before the test's window script, so timers, messages and pictures
  // set up here are there when the script starts.
  std::function<void(Probe&)> onInit;
  std::vector<int> clicks;
  std::vector<int> timers;
  // Stays 0 until a test stores a registered number here; the hook below claims only the message
  // equal to it.
  uint32_t answeredMessage = 0;

  bool OnInitDialog() override {
    if (onInit) onInit(*this);
    return true;
  }
  void OnClicked(int id) override { clicks.push_back(id); }
  void OnTimer(int timerId) override { timers.push_back(timerId); }
  // The result is written only for the message the probe claims. Returning false leaves it alone,
  // and the sender then reads 0.
  bool OnUnhandledMessage(uint32_t message, uintptr_t, intptr_t, intptr_t* result) override {
    if (message != answeredMessage) return false;
    *result = 1;
    return true;
  }
};

// The runner is not handed to DoModal, so it must exist, with its script queued for template 200,
// before the dialog starts. It is gone on return, and what a test needs later has to be kept in
// the probe or in captured variables.
int runProbe(Probe& probe, const ui::ResourceTable& resources,
             const std::function<void(HostWindow&)>& user) {
  ui::host::HostDialogRunner runner(resources);
  runner.expect(200, user);
  return probe.DoModal();
}

TEST(HostDialogRunner, WindowHasExactlyTheTemplatesControls) {
  Probe probe;
  runProbe(probe, kResources, [](HostWindow& w) {
    EXPECT_EQ(w.caption().toUtf8(), "test");
    EXPECT_EQ(w.text(10).toUtf8(), "tick");
    EXPECT_TRUE(w.hasControl(14));
    EXPECT_FALSE(w.hasControl(99));
    EXPECT_FALSE(w.isEnabled(11));  // WS_DISABLED in the template
    // An id the template lacks changes nothing and reads as empty, unchecked and disabled.
    w.setText(99, u"x");
    w.setChecked(99, true);
    w.setEnabled(99, true);
    // The three setters above must not have created the control as a side effect.
    EXPECT_FALSE(w.hasControl(99));
    EXPECT_EQ(w.text(99).toUtf8(), "");
    EXPECT_FALSE(w.isChecked(99));
    EXPECT_FALSE(w.isEnabled(99));
    w.click(1);
  });
}

TEST(HostDialogRunner, ClicksReachTheDialogAsTheSystemSendsThem) {
  Probe probe;
  const int result = runProbe(probe, kResources, [](HostWindow& w) {
    w.click(10);  // an auto check box ticks itself before its click arrives
    EXPECT_TRUE(w.isChecked(10));
    w.click(10);
    EXPECT_FALSE(w.isChecked(10));
    w.click(11);  // disabled: no click
    // Enabling at run time overrides the template's disabled flag, so the same click now arrives.
    w.setEnabled(11, true);
    w.click(11);
    w.click(99);  // no such control: nothing to click
    // Enter goes to the default button, id 1, which closes the dialog with kIdOk.
    w.pressEnter();
  });
  EXPECT_EQ(result, ui::kIdOk);
  // 11 was clicked twice but appears once, as the first click met a disabled button. The OK that
  // ended the dialog is not passed to OnClicked, so no 1 is listed.
  EXPECT_EQ(probe.clicks, (std::vector<int>{10, 10, 11}));
}

TEST(HostDialogRunner, EscapeReachesOnCancelWithoutACancelButton) {
  Probe probe;
  EXPECT_EQ(runProbe(probe, kResources, [](HostWindow& w) { w.pressEscape(); }), ui::kIdCancel);
}

TEST(HostDialogRunner, SortedListKeepsItsOrderAndSelection) {
  Probe probe;
  runProbe(probe, kResources, [](HostWindow& w) {
    EXPECT_EQ(w.addListItem(12, u"E:"), 0);
    // The return value is the index after sorting: D: goes in front and pushes E: from 0 to 1.
    EXPECT_EQ(w.addListItem(12, u"D:"), 0);
    w.selectListItem(12, 1);  // E:
    EXPECT_EQ(w.addListItem(12, u"Q:"), 2);
    // Case is ignored in the order: by character code "a" would follow "Q". The insertion at 0
    // moves the selected E: from 1 to 2.
    EXPECT_EQ(w.addListItem(12, u"a:"), 0);
    EXPECT_EQ(w.listItems(12), (std::vector<std::string>{"a:", "D:", "E:", "Q:"}));
    EXPECT_EQ(w.selectedListItem(12), 2);  // still E:
    // An index past the four items clears the selection instead of keeping the old one.
    w.selectListItem(12, 7);
    EXPECT_EQ(w.selectedListItem(12), -1);
    EXPECT_EQ(w.addListItem(99, u"x"), -1);
    w.click(1);
  });
}

TEST(HostDialogRunner, ProgressStaysInItsRange) {
  Probe probe;
  runProbe(probe, kResources, [](HostWindow& w) {
    w.setProgressRange(13, 0, 1000);
    w.setProgressPosition(13, 250);
    EXPECT_EQ(w.progressPosition(13), 250);
    // A position above the range is held at its upper end, so 5000 reads back as 1000.
    w.setProgressPosition(13, 5000);
    EXPECT_EQ(w.progressPosition(13), 1000);
    w.click(1);
  });
}

TEST(HostDialogRunner, TimersTickUntilKilled) {
  Probe probe;
  probe.onInit = [](Probe& p) { p.window().setTimer(7, 50); };
  runProbe(probe, kResources, [](HostWindow& w) {
    EXPECT_EQ(w.timerPeriod(7), 50u);
    // Ticks are fired by hand, so the test does not wait out the 50 ms period.
    w.fireTimer(7);
    w.fireTimer(8);  // not running: nothing arrives
    w.killTimer(7);
    w.fireTimer(7);
    EXPECT_EQ(w.timerPeriod(7), 0u);
    w.click(1);
  });
  // Of three ticks fired, only the first counts: 8 was never set and 7 had been killed before the
  // last.
  EXPECT_EQ(probe.timers, std::vector<int>{7});
}

TEST(HostDialogRunner, RegisteredMessagesReachTheHook) {
  Probe probe;
  probe.onInit = [](Probe& p) {
    p.answeredMessage = p.window().registerMessage(u"QueryCancelAutoPlay");
  };
  runProbe(probe, kResources, [&](HostWindow& w) {
    // Windows gives registered messages numbers from 0xC000 up, clear of the fixed ones.
    EXPECT_GE(probe.answeredMessage, 0xC000u);
    EXPECT_EQ(w.registerMessage(u"QueryCancelAutoPlay"), probe.answeredMessage);
    EXPECT_NE(w.registerMessage(u"SomethingElse"), probe.answeredMessage);
    EXPECT_EQ(w.sendMessage(probe.answeredMessage), 1);
    EXPECT_EQ(w.sendMessage(probe.answeredMessage + 1), 0);
    w.click(1);
  });
}

TEST(HostDialogRunner, PicturesLoadOnlyFromTheProgramsResources) {
  Probe probe;
  std::unique_ptr<ui::Image> image;
  probe.onInit = [&](Probe& p) {
    image = p.window().loadPng(300);
    // The button is given a bare pointer, so the image is owned outside this callback and outlives
    // the dialog.
    p.window().setButtonImage(14, image.get());
    EXPECT_EQ(p.window().loadPng(301), nullptr);
    p.window().setIcon(128);
  };
  runProbe(probe, kResources, [&](HostWindow& w) {
    // A failed ASSERT here leaves only this lambda, not the whole test.
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 44);
    EXPECT_EQ(image->height(), 64);
    EXPECT_EQ(w.buttonImage(14), image.get());
    EXPECT_EQ(w.icon(), 128);
    w.click(1);
  });
}

TEST(HostDialogRunner, TemplateTheProgramLacksFailsTheTest) {
  ui::host::HostDialogRunner runner(kResources);
  ui::MessageDialog missing(201);
  // No template 201 is in the table, and the error comes out of DoModal itself instead of a result
  // code.
  EXPECT_THROW(missing.DoModal(), std::logic_error);
}

TEST(HostDialogRunner, MessageDialogsKeepOrReplaceTheirCaption) {
  ui::host::HostDialogRunner runner(kResources);
  // One answer for each of the two dialogs shown below.
  runner.answer(200, 1);
  runner.answer(200, 1);
  EXPECT_EQ(ui::runMessageDialog(200), 1);
  EXPECT_EQ(ui::runCaptionedMessageDialog(200, u"product"), 1);
  // Stops the test before the indexing below could read past a shorter list.
  ASSERT_EQ(runner.shown().size(), 2u);
  EXPECT_EQ(runner.shown()[0].caption, "test");
  EXPECT_EQ(runner.shown()[1].caption, "product");
}

}  // namespace
