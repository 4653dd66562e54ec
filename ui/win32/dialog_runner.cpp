#include "ui/win32/dialog_runner.h"

#include <vector>

#include "platform/win32/windows_api.h"

namespace ui::win32 {
namespace {

using platform::win32::fromWide;
using platform::win32::wide;

class Win32Window : public Window {
 public:
  explicit Win32Window(HWND hwnd) : hwnd_(hwnd) {}

  void setCaption(const DualString& caption) override { SetWindowTextW(hwnd_, wide(caption)); }
  DualString caption() const override { return windowText(hwnd_); }
  bool hasControl(int id) const override { return item(id) != nullptr; }
  DualString text(int id) const override { return windowText(item(id)); }
  void setText(int id, const DualString& text) override { SetDlgItemTextW(hwnd_, id, wide(text)); }
  bool isChecked(int id) const override { return IsDlgButtonChecked(hwnd_, id) == BST_CHECKED; }
  void setChecked(int id, bool checked) override {
    CheckDlgButton(hwnd_, id, checked ? BST_CHECKED : BST_UNCHECKED);
  }
  bool isEnabled(int id) const override {
    HWND control = item(id);
    return control != nullptr && IsWindowEnabled(control);
  }
  void setEnabled(int id, bool enabled) override {
    if (HWND control = item(id)) EnableWindow(control, enabled ? TRUE : FALSE);
  }
  void endDialog(int result) override { EndDialog(hwnd_, result); }
  void pumpMessages() override {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));  // leave it for the outer loop
        break;
      }
      if (!IsDialogMessageW(hwnd_, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
  }

 private:
  HWND item(int id) const { return GetDlgItem(hwnd_, id); }
  static DualString windowText(HWND hwnd) {
    if (hwnd == nullptr) return DualString(u"");
    const int n = GetWindowTextLengthW(hwnd);
    std::vector<wchar_t> buffer(static_cast<size_t>(n) + 1);
    const int got = GetWindowTextW(hwnd, buffer.data(), n + 1);
    return fromWide(buffer.data(), got);
  }

  HWND hwnd_;
};

struct OpenDialog {
  Dialog* dialog;
  Win32Window* window;
};

// The dialogs open now, innermost last: the next dialog is owned by the innermost one.
std::vector<HWND> openDialogs;

INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* open = reinterpret_cast<OpenDialog*>(lParam);
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    open->window = new Win32Window(hwnd);
    open->dialog->attachWindow(open->window);
    openDialogs.push_back(hwnd);
    return open->dialog->OnInitDialog() ? TRUE : FALSE;
  }
  auto* open = reinterpret_cast<OpenDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  if (open == nullptr) return FALSE;
  switch (message) {
    case WM_COMMAND:
      return open->dialog->OnCommand(static_cast<uint32_t>(wParam), lParam) ? TRUE : FALSE;
    case WM_DESTROY:
      if (!openDialogs.empty() && openDialogs.back() == hwnd) openDialogs.pop_back();
      return FALSE;
    default:
      return FALSE;
  }
}

class Win32DialogRunner : public DialogRunner {
 public:
  int runModal(Dialog& dialog) override {
    OpenDialog open{&dialog, nullptr};
    HWND owner = openDialogs.empty() ? nullptr : openDialogs.back();
    const INT_PTR result =
        DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(dialog.templateId()), owner,
                        dialogProc, reinterpret_cast<LPARAM>(&open));
    dialog.attachWindow(nullptr);
    delete open.window;
    return static_cast<int>(result);
  }
};

}  // namespace

void installDialogRunner() {
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  static Win32DialogRunner runner;
  installRunner(&runner);
}

}  // namespace ui::win32
