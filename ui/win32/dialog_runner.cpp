#include "ui/win32/dialog_runner.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/windows_api.h"
#include "ui/win32/png_image.h"

namespace ui::win32 {
namespace {

using platform::win32::fromWide;
using platform::win32::wide;

// A disabled bitmap button of the system draws its picture as a flat or embossed grey shape
// that nobody recognises. Picture buttons are therefore subclassed: while disabled they show
// the muted picture on the system's own disabled button. The button keeps both in properties.
constexpr wchar_t kMutedPicture[] = L"PackMutedPicture";
constexpr wchar_t kButtonProc[] = L"PackButtonProc";

// The system's disabled button drawn into a buffer, its face cleared, the muted picture centred
// on the face as the system centres the picture, then the buffer copied to dc in one go.
void paintMuted(HWND button, WNDPROC original, HBITMAP muted, HDC dc) {
  RECT client;
  GetClientRect(button, &client);
  HDC buffer = CreateCompatibleDC(dc);
  HBITMAP canvas = CreateCompatibleBitmap(dc, client.right, client.bottom);
  HGDIOBJ oldCanvas = SelectObject(buffer, canvas);
  CallWindowProcW(original, button, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(buffer),
                  PRF_CLIENT | PRF_ERASEBKGND);
  RECT face = client;
  InflateRect(&face, -GetSystemMetrics(SM_CXEDGE), -GetSystemMetrics(SM_CYEDGE));
  FillRect(buffer, &face, GetSysColorBrush(COLOR_BTNFACE));
  BITMAP size;
  GetObjectW(muted, sizeof size, &size);
  HDC picture = CreateCompatibleDC(dc);
  HGDIOBJ oldPicture = SelectObject(picture, muted);
  IntersectClipRect(buffer, face.left, face.top, face.right, face.bottom);
  BitBlt(buffer, face.left + (face.right - face.left - size.bmWidth) / 2,
         face.top + (face.bottom - face.top - size.bmHeight) / 2, size.bmWidth, size.bmHeight,
         picture, 0, 0, SRCCOPY);
  BitBlt(dc, 0, 0, client.right, client.bottom, buffer, 0, 0, SRCCOPY);
  SelectObject(picture, oldPicture);
  DeleteDC(picture);
  SelectObject(buffer, oldCanvas);
  DeleteObject(canvas);
  DeleteDC(buffer);
}

// Paints (WM_PAINT) and prints (WM_PRINTCLIENT, as screenshots and animations ask) a disabled
// picture button with its muted picture; everything else is the system's button.
LRESULT CALLBACK pictureButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto original = reinterpret_cast<WNDPROC>(GetPropW(button, kButtonProc));
  const auto muted = static_cast<HBITMAP>(GetPropW(button, kMutedPicture));
  if (original == nullptr) return DefWindowProcW(button, message, wParam, lParam);
  if (muted != nullptr && !IsWindowEnabled(button)) {
    if (message == WM_PAINT && wParam == 0) {
      PAINTSTRUCT paint;
      paintMuted(button, original, muted, BeginPaint(button, &paint));
      EndPaint(button, &paint);
      return 0;
    }
    if (message == WM_PRINTCLIENT) {
      paintMuted(button, original, muted, reinterpret_cast<HDC>(wParam));
      return 0;
    }
  }
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    RemovePropW(button, kMutedPicture);
    RemovePropW(button, kButtonProc);
  }
  return CallWindowProcW(original, button, message, wParam, lParam);
}

// The picture a button shows while disabled; null: the system's own rendering.
void setMutedPicture(HWND button, HBITMAP muted) {
  if (button == nullptr) return;
  if (GetPropW(button, kButtonProc) == nullptr) {
    if (muted == nullptr) return;
    SetPropW(button, kButtonProc,
             reinterpret_cast<HANDLE>(GetWindowLongPtrW(button, GWLP_WNDPROC)));
    SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pictureButtonProc));
  }
  if (muted != nullptr) {
    SetPropW(button, kMutedPicture, muted);
  } else {
    RemovePropW(button, kMutedPicture);
  }
  InvalidateRect(button, nullptr, TRUE);
}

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
    HWND control = item(id);
    if (control == nullptr || (IsWindowEnabled(control) != FALSE) == enabled) return;
    EnableWindow(control, enabled ? TRUE : FALSE);
  }

  void setIcon(int iconId) override {
    // Shared icons belong to the system's cache; nobody destroys them.
    HINSTANCE module = GetModuleHandleW(nullptr);
    icon_ = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(iconId), IMAGE_ICON,
                                          GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                                          LR_SHARED));
    HICON small = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(iconId), IMAGE_ICON,
                                                GetSystemMetrics(SM_CXSMICON),
                                                GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  }
  HICON icon() const { return icon_; }

  std::unique_ptr<Image> loadPng(int resourceId) override { return PngImage::load(resourceId); }
  void setButtonImage(int id, const Image* image) override {
    // Every image of this binding is a PngImage: it is what loadPng makes.
    const auto* png = static_cast<const PngImage*>(image);
    if (png != nullptr) {
      pictures_[id] = png;
    } else {
      pictures_.erase(id);
    }
    fitPicture(id);
  }

  void setToolTip(int id, const DualString& text) override {
    HWND control = item(id);
    if (control == nullptr) return;
    if (toolTip_ == nullptr) {
      toolTip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                 WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
      if (toolTip_ == nullptr) return;
    }
    std::wstring tip = wide(text);
    // Two tools per control: the control itself, which has the pointer's messages while it is
    // enabled, and its rectangle on the dialog, which has them while the control is disabled.
    TOOLINFOW own = toolOf(control, true);
    TOOLINFOW onDialog = toolOf(control, false);
    own.lpszText = tip.data();
    onDialog.lpszText = tip.data();
    const bool known = toolTipTexts_.count(id) != 0;
    const UINT message = known ? TTM_UPDATETIPTEXTW : TTM_ADDTOOLW;
    SendMessageW(toolTip_, message, 0, reinterpret_cast<LPARAM>(&own));
    SendMessageW(toolTip_, message, 0, reinterpret_cast<LPARAM>(&onDialog));
    toolTipTexts_[id] = tip;
  }
  // After a change of scale: each picture drawn again at its button's new size, and the
  // rectangles of the tips moved with their controls.
  void fitToScale() {
    for (const auto& shown : pictures_) fitPicture(shown.first);
    if (toolTip_ == nullptr) return;
    for (const auto& tip : toolTipTexts_) {
      HWND control = item(tip.first);
      if (control == nullptr) continue;
      TOOLINFOW onDialog = toolOf(control, false);
      SendMessageW(toolTip_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&onDialog));
    }
  }

  void setTimer(int timerId, unsigned periodMs) override {
    SetTimer(hwnd_, static_cast<UINT_PTR>(timerId), periodMs, nullptr);
  }
  void killTimer(int timerId) override { KillTimer(hwnd_, static_cast<UINT_PTR>(timerId)); }

  void setProgressRange(int id, int low, int high) override {
    SendDlgItemMessageW(hwnd_, id, PBM_SETRANGE32, static_cast<WPARAM>(low), high);
  }
  void setProgressPosition(int id, int position) override {
    SendDlgItemMessageW(hwnd_, id, PBM_SETPOS, static_cast<WPARAM>(position), 0);
  }

  int addListItem(int id, const DualString& text) override {
    const LRESULT index =
        SendDlgItemMessageW(hwnd_, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(text)));
    return index < 0 ? -1 : static_cast<int>(index);
  }
  void selectListItem(int id, int index) override {
    SendDlgItemMessageW(hwnd_, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
  int selectedListItem(int id) const override {
    if (item(id) == nullptr) return -1;
    const LRESULT index = SendDlgItemMessageW(hwnd_, id, CB_GETCURSEL, 0, 0);
    return index < 0 ? -1 : static_cast<int>(index);
  }

  uint32_t registerMessage(const DualString& name) override {
    return RegisterWindowMessageW(wide(name));
  }
  bool allowMessageFromLowerRights(uint32_t message) override {
    // Looked up at run time: Windows XP has neither call (and no filter to pass), Vista only
    // the process-wide one, Windows 7 on the one for a single window.
    using FilterEx = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
    using Filter = BOOL(WINAPI*)(UINT, DWORD);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) return false;
    constexpr DWORD kAllow = 1;  // MSGFLT_ALLOW, and MSGFLT_ADD of the older call
    if (auto filterEx = reinterpret_cast<FilterEx>(
            reinterpret_cast<void*>(GetProcAddress(user32, "ChangeWindowMessageFilterEx")))) {
      return filterEx(hwnd_, message, kAllow, nullptr) != FALSE;
    }
    if (auto filter = reinterpret_cast<Filter>(
            reinterpret_cast<void*>(GetProcAddress(user32, "ChangeWindowMessageFilter")))) {
      return filter(message, kAllow) != FALSE;
    }
    return false;
  }

  bool setSessionEndBlockReason(const DualString& reason) override {
    // Looked up at run time: Windows XP has neither call and shows no reasons.
    using Create = BOOL(WINAPI*)(HWND, LPCWSTR);
    using Destroy = BOOL(WINAPI*)(HWND);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) return false;
    if (reason.isEmpty()) {
      auto destroy = reinterpret_cast<Destroy>(
          reinterpret_cast<void*>(GetProcAddress(user32, "ShutdownBlockReasonDestroy")));
      return destroy != nullptr && destroy(hwnd_) != FALSE;
    }
    auto create = reinterpret_cast<Create>(
        reinterpret_cast<void*>(GetProcAddress(user32, "ShutdownBlockReasonCreate")));
    return create != nullptr && create(hwnd_, wide(reason)) != FALSE;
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

  // While minimised the client area shows the icon, centred by the system's icon metrics.
  void paintMinimised() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd_, &paint);
    SendMessageW(hwnd_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    GetClientRect(hwnd_, &client);
    const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(dc, x, y, icon_);
    EndPaint(hwnd_, &paint);
  }

 private:
  // A template's controls live as long as the dialog, so their handles are looked up once:
  // GetDlgItem walks the dialog's children, a round trip to the server under Wine, and the
  // launcher asks for nine controls twenty times a second.
  HWND item(int id) const {
    auto found = controls_.find(id);
    if (found != controls_.end()) return found->second;
    HWND control = GetDlgItem(hwnd_, id);
    controls_[id] = control;
    return control;
  }
  // Draws the button's picture at the size that fills its face (inside the 3-D border and the
  // focus rectangle's margin), so that it fills the button at any scale of the screen.
  void fitPicture(int id) {
    HWND button = item(id);
    if (button == nullptr) return;
    auto shown = pictures_.find(id);
    std::unique_ptr<PictureBitmaps> bitmaps;
    if (shown != pictures_.end()) {
      RECT client;
      GetClientRect(button, &client);
      const int marginX = GetSystemMetrics(SM_CXEDGE) + 1;
      const int marginY = GetSystemMetrics(SM_CYEDGE) + 1;
      bitmaps = shown->second->fitted(client.right - 2 * marginX, client.bottom - 2 * marginY);
    }
    SendMessageW(button, BM_SETIMAGE, IMAGE_BITMAP,
                 reinterpret_cast<LPARAM>(bitmaps ? bitmaps->picture() : nullptr));
    setMutedPicture(button, bitmaps ? bitmaps->muted() : nullptr);
    // The button no longer shows the bitmaps it had: they can go.
    if (bitmaps) {
      fitted_[id] = std::move(bitmaps);
    } else {
      fitted_.erase(id);
    }
  }

  // A tool of the tip window for the control: the control's own window, or its rectangle on
  // the dialog. The size of the tool record that comctl32 5 and 6 both take.
  TOOLINFOW toolOf(HWND control, bool ownWindow) const {
    TOOLINFOW tool = {};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = hwnd_;
    if (ownWindow) {
      tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
      tool.uId = reinterpret_cast<UINT_PTR>(control);
    } else {
      tool.uFlags = TTF_SUBCLASS;
      tool.uId = static_cast<UINT_PTR>(GetDlgCtrlID(control));
      GetWindowRect(control, &tool.rect);
      MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&tool.rect), 2);
    }
    return tool;
  }

  static DualString windowText(HWND hwnd) {
    if (hwnd == nullptr) return DualString(u"");
    const int n = GetWindowTextLengthW(hwnd);
    std::vector<wchar_t> buffer(static_cast<size_t>(n) + 1);
    const int got = GetWindowTextW(hwnd, buffer.data(), n + 1);
    return fromWide(buffer.data(), got);
  }

  HWND hwnd_;
  HICON icon_ = nullptr;
  mutable std::map<int, HWND> controls_;
  std::map<int, const PngImage*> pictures_;                   // by button id
  std::map<int, std::unique_ptr<PictureBitmaps>> fitted_;     // what each button shows now
  HWND toolTip_ = nullptr;                                    // owned by the dialog
  std::map<int, std::wstring> toolTipTexts_;                  // by control id
};

struct OpenDialog {
  Dialog* dialog;
  Win32Window* window;
};

// A window moved to a screen of another scale (Windows 8.1 on; the dialog manager of a per-monitor
// aware program rescales the dialog itself), and the message this binding posts to itself so its
// pictures are fitted once that is done.
constexpr UINT kDpiChanged = 0x02E0;  // WM_DPICHANGED
constexpr UINT kFitToScale = WM_APP + 0x2E0;

// The dialogs open now, innermost last: the next dialog is owned by the innermost one.
std::vector<HWND> openDialogs;

// A dialog opens centred on the window that owns it, or on the screen's work area when it has
// none, and never beyond the work area.
void centre(HWND dialog) {
  RECT area;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  RECT around = area;
  HWND owner = GetWindow(dialog, GW_OWNER);
  if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &around);
  RECT rect;
  GetWindowRect(dialog, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  int x = around.left + (around.right - around.left - width) / 2;
  int y = around.top + (around.bottom - around.top - height) / 2;
  x = std::max(static_cast<int>(area.left), std::min(x, static_cast<int>(area.right) - width));
  y = std::max(static_cast<int>(area.top), std::min(y, static_cast<int>(area.bottom) - height));
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* open = reinterpret_cast<OpenDialog*>(lParam);
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    open->window = new Win32Window(hwnd);
    open->dialog->attachWindow(open->window);
    openDialogs.push_back(hwnd);
    centre(hwnd);
    return open->dialog->OnInitDialog() ? TRUE : FALSE;
  }
  auto* open = reinterpret_cast<OpenDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  if (open == nullptr) return FALSE;
  switch (message) {
    case WM_COMMAND:
      return open->dialog->OnCommand(static_cast<uint32_t>(wParam), lParam) ? TRUE : FALSE;
    case WM_TIMER:
      open->dialog->OnTimer(static_cast<int>(wParam));
      return TRUE;
    case WM_PAINT:
      if (IsIconic(hwnd) && open->window->icon() != nullptr) {
        open->window->paintMinimised();
        return TRUE;
      }
      break;
    case WM_QUERYDRAGICON:
      // One of the messages whose answer a dialog procedure returns directly.
      if (open->window->icon() != nullptr) {
        return reinterpret_cast<INT_PTR>(open->window->icon());
      }
      break;
    case kDpiChanged:
      PostMessageW(hwnd, kFitToScale, 0, 0);
      break;
    case kFitToScale:
      open->window->fitToScale();
      return TRUE;
    case WM_DESTROY:
      if (!openDialogs.empty() && openDialogs.back() == hwnd) openDialogs.pop_back();
      break;
    default:
      break;
  }
  intptr_t result = 0;
  if (open->dialog->OnUnhandledMessage(message, wParam, lParam, &result)) {
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
    return TRUE;
  }
  return FALSE;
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
