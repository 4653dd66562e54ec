#include "ui/host/host_dialog_runner.h"

#include <stdexcept>

namespace ui::host {

DualString HostWindow::text(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? DualString(u"") : it->second.text;
}

bool HostWindow::isChecked(int id) const {
  auto it = controls_.find(id);
  return it != controls_.end() && it->second.checked;
}

bool HostWindow::isEnabled(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() || it->second.enabled;
}

void HostWindow::endDialog(int result) {
  ended_ = true;
  result_ = result;
}

void HostWindow::pumpMessages() {
  while (!pendingDuringWork.empty()) {
    auto step = std::move(pendingDuringWork.front());
    pendingDuringWork.pop_front();
    step(*this);
  }
}

void HostWindow::click(int id) {
  // A disabled control sends no click, as on Windows.
  if (!isEnabled(id)) return;
  dialog_.OnCommand(static_cast<uint32_t>(id & 0xFFFF), 0);
}

HostDialogRunner::HostDialogRunner() : previous_(installRunner(this)) {}

HostDialogRunner::~HostDialogRunner() { installRunner(previous_); }

void HostDialogRunner::expect(int templateId, Step step) {
  steps_.push_back({templateId, std::move(step)});
}

void HostDialogRunner::answer(int templateId, int buttonId) {
  expect(templateId, [buttonId](HostWindow& window) { window.click(buttonId); });
}

int HostDialogRunner::runModal(Dialog& dialog) {
  HostWindow window(dialog);
  // Unbinds the window on every way out, including a step that ends the "process".
  struct Binding {
    Dialog& dialog;
    ~Binding() { dialog.attachWindow(nullptr); }
  } binding{dialog};
  dialog.attachWindow(&window);
  dialog.OnInitDialog();
  shown_.push_back({dialog.templateId(), window.caption().toUtf8()});
  while (!window.ended()) {
    if (steps_.empty() || steps_.front().templateId != dialog.templateId()) {
      throw std::logic_error("no scripted step for dialog " + std::to_string(dialog.templateId()));
    }
    Step step = std::move(steps_.front().step);
    steps_.pop_front();
    step(window);
  }
  return window.result();
}

}  // namespace ui::host
