/*
 * Plays dialogs in memory: runModal builds a window from the template, binds it to the dialog,
 * runs OnInitDialog and then feeds queued steps to the window until endDialog has been called.
 * Steps act through calls such as click or sendMessage, which call back into the dialog, and the
 * dialog's changes land in the window's control map. Nested dialogs draw on the same queue, so
 * steps must be queued in the order the dialogs will ask for them. A runner installs itself when
 * built and puts the previous one back when destroyed, so runners must end in reverse order.
 */
#include "ui/host/host_dialog_runner.h"

#include <algorithm>
#include <stdexcept>

namespace ui::host {

HostWindow::HostWindow(Dialog& dialog, const DialogTemplate* dialogTemplate,
                       const ResourceTable* resources)
    : dialog_(dialog), resources_(resources), fixedControls_(dialogTemplate != nullptr) {
  if (dialogTemplate == nullptr) return;
  caption_ = DualString::fromUtf8(dialogTemplate->caption);
  for (int i = 0; i < dialogTemplate->controlCount; ++i) {
    const ControlTemplate& source = dialogTemplate->controls[i];
    // The first control with an id wins, as in DialogTemplate::control; controls with -1 would
    // otherwise all share one key.
    if (source.id == -1 || controls_.count(source.id) != 0) continue;
    Control& control = controls_[source.id];
    // Points into the template's own array, which must outlive this window.
    control.source = &source;
    control.text = DualString::fromUtf8(source.text);
    control.enabled = !source.disabled;
  }
}

HostWindow::Control* HostWindow::find(int id) {
  auto it = controls_.find(id);
  if (it != controls_.end()) return &it->second;
  // Without a template the lookup creates the control in its default state, so a setter takes
  // effect on an id not used before.
  return fixedControls_ ? nullptr : &controls_[id];
}

const HostWindow::Control* HostWindow::find(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

DualString HostWindow::text(int id) const {
  const Control* control = find(id);
  return control ? control->text : DualString(u"");
}

void HostWindow::setText(int id, const DualString& text) {
  if (Control* control = find(id)) control->text = text;
}

bool HostWindow::isChecked(int id) const {
  const Control* control = find(id);
  return control != nullptr && control->checked;
}

void HostWindow::setChecked(int id, bool checked) {
  if (Control* control = find(id)) control->checked = checked;
}

bool HostWindow::isEnabled(int id) const {
  const Control* control = find(id);
  // Without a template an unused control reads as enabled, the state it would be created in, so
  // click reaches the dialog. With a template an unknown id reads as disabled and click stops
  // there.
  if (control == nullptr) return !fixedControls_;
  return control->enabled;
}

void HostWindow::setEnabled(int id, bool enabled) {
  if (Control* control = find(id)) control->enabled = enabled;
}

std::unique_ptr<Image> HostWindow::loadPng(int resourceId) {
  // Without a resource table every id loads, as a picture of size 0 by 0, so callers do not take
  // their missing-picture path.
  if (resources_ == nullptr) return std::make_unique<HostImage>(resourceId, 0, 0);
  const PngResource* png = resources_->png(resourceId);
  if (png == nullptr) return nullptr;
  return std::make_unique<HostImage>(png->id, png->width, png->height);
}

void HostWindow::setButtonImage(int id, const Image* image) {
  if (Control* control = find(id)) control->image = image;
}

void HostWindow::setToolTip(int id, const DualString& text) {
  if (Control* control = find(id)) control->toolTip = text;
}

std::string HostWindow::toolTip(int id) const {
  const Control* control = find(id);
  return control ? control->toolTip.toUtf8() : std::string();
}

const Image* HostWindow::buttonImage(int id) const {
  const Control* control = find(id);
  return control ? control->image : nullptr;
}

unsigned HostWindow::timerPeriod(int timerId) const {
  auto it = timers_.find(timerId);
  return it == timers_.end() ? 0 : it->second;
}

void HostWindow::setProgressRange(int id, int low, int high) {
  if (Control* control = find(id)) {
    control->progressLow = low;
    control->progressHigh = high;
  }
}

void HostWindow::setProgressPosition(int id, int position) {
  if (Control* control = find(id)) {
    // Clamped to the current range: with 0 to 100, 130 is stored as 100 and -5 as 0. A later
    // change of range leaves the stored position as it is.
    control->progressPosition =
        std::min(std::max(position, control->progressLow), control->progressHigh);
  }
}

int HostWindow::progressPosition(int id) const {
  const Control* control = find(id);
  return control ? control->progressPosition : 0;
}

int HostWindow::addListItem(int id, const DualString& text) {
  Control* control = find(id);
  if (control == nullptr) return -1;
  auto position = control->items.end();
  if (control->source != nullptr && control->source->sorted) {
    // A sorted list compares without regard to case; enough for the kit's lists of letters.
    const DualString key = text.toUpperAscii();
    // The new item goes before the first greater one, so equal items keep their order of arrival:
    // adding "b" to "A", "B", "C" gives position 2.
    position =
        std::find_if(control->items.begin(), control->items.end(),
                     [&](const DualString& item) { return item.toUpperAscii().compare(key) > 0; });
  }
  // Must be computed before the insertion, which invalidates the iterator.
  const int index = static_cast<int>(position - control->items.begin());
  control->items.insert(position, text);
  // Keeps the same item selected: with item 1 selected, an insertion at 0 or 1 moves the selection
  // to 2. No selection, -1, stays -1 because index is at least 0.
  if (control->selected >= index) ++control->selected;
  return index;
}

void HostWindow::selectListItem(int id, int index) {
  if (Control* control = find(id)) {
    control->selected = index >= 0 && index < static_cast<int>(control->items.size()) ? index : -1;
  }
}

int HostWindow::selectedListItem(int id) const {
  const Control* control = find(id);
  return control ? control->selected : -1;
}

std::vector<std::string> HostWindow::listItems(int id) const {
  std::vector<std::string> items;
  if (const Control* control = find(id)) {
    for (const DualString& item : control->items) items.push_back(item.toUtf8());
  }
  return items;
}

uint32_t HostWindow::registerMessage(const DualString& name) {
  // Shared by all windows, as the system's table is shared by all programs of a session.
  static std::map<std::string, uint32_t> registered;
  const std::string key = name.toUpperAscii().toUtf8();
  auto it = registered.find(key);
  if (it != registered.end()) return it->second;
  // Numbers start at 0xC000, the bottom of the system's range for registered messages; the second
  // name gets 0xC001. The size is read before the new entry is added, so numbers do not repeat.
  const auto number = static_cast<uint32_t>(0xC000 + registered.size());
  registered[key] = number;
  return number;
}

bool HostWindow::allowMessageFromLowerRights(uint32_t message) {
  allowedFromLowerRights_.insert(message);
  return true;
}

void HostWindow::endDialog(int result) {
  // Only records the end; runModal notices it once the running step has returned, and a second
  // call before then replaces the result.
  ended_ = true;
  result_ = result;
}

void HostWindow::pumpMessages() {
  while (!pendingDuringWork.empty()) {
    // Taken off the queue before it runs, so a step that pumps messages itself does not start
    // again, and one that queues further steps has them run in this same loop.
    auto step = std::move(pendingDuringWork.front());
    pendingDuringWork.pop_front();
    step(*this);
  }
  if (atEveryPump) atEveryPump(*this);
}

void HostWindow::click(int id) {
  // A disabled control sends no click, as on Windows.
  if (!isEnabled(id)) return;
  Control* control = find(id);
  if (control != nullptr && control->source != nullptr && control->source->autoCheck) {
    control->checked = !control->checked;
  }
  // The high word stays 0, which Dialog::OnCommand reads as a click; the mask keeps a negative id
  // from spilling into it.
  dialog_.OnCommand(static_cast<uint32_t>(id & 0xFFFF), 0);
}

void HostWindow::fireTimer(int timerId) {
  if (timers_.count(timerId) != 0) dialog_.OnTimer(timerId);
}

intptr_t HostWindow::sendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  intptr_t result = 0;
  // When the dialog declines the message, whatever it left in result is dropped.
  return dialog_.OnUnhandledMessage(message, wParam, lParam, &result) ? result : 0;
}

intptr_t HostWindow::sendMessageFromLowerRights(uint32_t message, uintptr_t wParam,
                                                intptr_t lParam) {
  if (allowedFromLowerRights_.count(message) == 0) return 0;
  return sendMessage(message, wParam, lParam);
}

HostDialogRunner::HostDialogRunner(const ResourceTable& resources)
    : resources_(&resources), previous_(installRunner(this)) {}

HostDialogRunner::HostDialogRunner() : resources_(nullptr), previous_(installRunner(this)) {}

HostDialogRunner::~HostDialogRunner() { installRunner(previous_); }

void HostDialogRunner::expect(int templateId, Step step) {
  steps_.push_back({templateId, std::move(step)});
}

void HostDialogRunner::answer(int templateId, int buttonId) {
  // The click need not end the dialog; if it stays open, runModal wants another step for the same
  // template.
  expect(templateId, [buttonId](HostWindow& window) { window.click(buttonId); });
}

int HostDialogRunner::runModal(Dialog& dialog) {
  const DialogTemplate* dialogTemplate = nullptr;
  if (resources_ != nullptr) {
    dialogTemplate = resources_->dialog(dialog.templateId());
    if (dialogTemplate == nullptr) {
      throw std::logic_error("the program has no dialog template " +
                             std::to_string(dialog.templateId()));
    }
  }
  HostWindow window(dialog, dialogTemplate, resources_);
  // Unbinds the window on every way out, including a step that ends the "process".
  struct Binding {
    Dialog& dialog;
    ~Binding() { dialog.attachWindow(nullptr); }
  } binding{dialog};
  // Bound before OnInitDialog, which may already use window(). Since binding is declared after
  // window, it is destroyed first, and the dialog drops its pointer while the window still exists.
  dialog.attachWindow(&window);
  dialog.OnInitDialog();
  shown_.push_back({dialog.templateId(), window.caption().toUtf8()});
  // A dialog that ends itself in OnInitDialog uses no step.
  while (!window.ended()) {
    if (steps_.empty() || steps_.front().templateId != dialog.templateId()) {
      throw std::logic_error("no scripted step for dialog " + std::to_string(dialog.templateId()));
    }
    Step step = std::move(steps_.front().step);
    // Removed before it runs, because a step may click a button that shows another dialog, whose
    // own runModal must find its step at the front.
    steps_.pop_front();
    step(window);
  }
  return window.result();
}

}  // namespace ui::host
