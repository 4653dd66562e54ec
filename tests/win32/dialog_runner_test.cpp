// The Win32 binding of the dialog layer on real dialog windows (templates in
// dialog_runner_test.rc): what a dialog sets through its Window is what the controls show.

#include "ui/win32/dialog_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/windows_api.h"

namespace {

std::wstring controlText(HWND dialog, int id) {
  wchar_t text[256] = L"";
  GetDlgItemTextW(dialog, id, text, 256);
  return text;
}

std::wstring listItem(HWND dialog, int id, int index) {
  wchar_t text[256] = L"";
  SendDlgItemMessageW(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(index),
                      reinterpret_cast<LPARAM>(text));
  return text;
}

// The colours a control draws inside its frame (3 pixels in from each side), printed into a
// bitmap of our own: the screen of a window that is not yet mapped reads as black.
std::vector<COLORREF> facePixels(HWND control) {
  RECT client;
  GetClientRect(control, &client);
  HDC screen = GetDC(control);
  HDC copy = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
  HGDIOBJ old = SelectObject(copy, bitmap);
  SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(copy),
               PRF_CLIENT | PRF_ERASEBKGND);
  std::vector<COLORREF> pixels;
  for (int y = 3; y < client.bottom - 3; ++y) {
    for (int x = 3; x < client.right - 3; ++x) pixels.push_back(GetPixel(copy, x, y));
  }
  SelectObject(copy, old);
  DeleteObject(bitmap);
  DeleteDC(copy);
  ReleaseDC(control, screen);
  return pixels;
}

// What a picture on a button looks like: how many pixels have a colour (not grey), how many
// grey levels it has, and how light it is on average (0 to 255).
struct Look {
  size_t coloured = 0;
  size_t greyLevels = 0;
  int lightness = 0;
};

Look lookOf(const std::vector<COLORREF>& pixels) {
  Look look;
  std::set<int> levels;
  long long sum = 0;
  for (COLORREF p : pixels) {
    const int r = GetRValue(p), g = GetGValue(p), b = GetBValue(p);
    const int spread = std::max({r, g, b}) - std::min({r, g, b});
    if (spread > 24) ++look.coloured;
    if (spread <= 2) levels.insert(g);
    sum += (r + g + b) / 3;
  }
  look.greyLevels = levels.size();
  look.lightness =
      pixels.empty() ? 0 : static_cast<int>(sum / static_cast<long long>(pixels.size()));
  return look;
}

// A dialog that sets everything up in OnInitDialog and checks the real window on its first
// timer tick, once the window is shown.
class Probe : public ui::Dialog {
 public:
  Probe() : ui::Dialog(200) {}

  std::function<void(Probe&, HWND)> onShown;
  std::unique_ptr<ui::Image> image;
  uint32_t autoPlay = 0;
  std::vector<int> clicks;

  bool OnInitDialog() override {
    window().setIcon(128);
    image = window().loadPng(300);
    window().setButtonImage(14, image.get());
    for (const char16_t* drive : {u"E:", u"D:", u"Q:"}) window().addListItem(12, drive);
    window().selectListItem(12, 1);
    window().setProgressRange(13, 0, 1000);
    window().setProgressPosition(13, 250);
    window().setText(10, u"ticked");
    window().setChecked(10, true);
    autoPlay = window().registerMessage(u"QueryCancelAutoPlay");
    window().setTimer(1, 10);
    return true;
  }
  void OnTimer(int timerId) override {
    window().killTimer(timerId);
    HWND self = FindWindowW(nullptr, L"probe");
    if (onShown) onShown(*this, self);
    EndDialog(ui::kIdOk);
  }
  void OnClicked(int id) override { clicks.push_back(id); }
  bool OnUnhandledMessage(uint32_t message, uintptr_t, intptr_t, intptr_t* result) override {
    if (autoPlay == 0 || message != autoPlay) return false;
    *result = 1;  // cancels AutoPlay
    return true;
  }
};

class DialogRunnerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ui::win32::installDialogRunner(); }
};

TEST_F(DialogRunnerTest, WindowShowsWhatTheDialogSets) {
  Probe probe;
  bool checked = false;
  probe.onShown = [&](Probe& p, HWND self) {
    ASSERT_NE(self, nullptr);
    checked = true;
    // Texts, checks, states; an id the template lacks reads as empty, unchecked, disabled.
    EXPECT_EQ(controlText(self, 10), L"ticked");
    EXPECT_EQ(IsDlgButtonChecked(self, 10), BST_CHECKED);
    EXPECT_TRUE(p.window().isChecked(10));
    EXPECT_FALSE(p.window().isEnabled(11));
    p.window().setEnabled(11, true);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(self, 11)));
    EXPECT_FALSE(p.window().hasControl(99));
    EXPECT_FALSE(p.window().isEnabled(99));
    EXPECT_EQ(p.window().text(99).toUtf8(), "");

    // The picture and the icon.
    ASSERT_NE(p.image, nullptr);
    EXPECT_EQ(p.image->width(), 44);
    EXPECT_EQ(p.image->height(), 64);
    EXPECT_EQ(p.window().loadPng(301), nullptr);
    EXPECT_NE(SendDlgItemMessageW(self, 14, BM_GETIMAGE, IMAGE_BITMAP, 0), 0);
    const LRESULT icon = SendMessageW(self, WM_GETICON, ICON_BIG, 0);
    EXPECT_NE(icon, 0);
    EXPECT_EQ(SendMessageW(self, WM_QUERYDRAGICON, 0, 0), icon);

    // The sorted list keeps the selection on the item chosen.
    EXPECT_EQ(SendDlgItemMessageW(self, 12, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(listItem(self, 12, 0), L"D:");
    EXPECT_EQ(listItem(self, 12, 2), L"Q:");
    EXPECT_EQ(p.window().selectedListItem(12), 1);
    EXPECT_EQ(p.window().selectedListItem(99), -1);

    EXPECT_EQ(SendDlgItemMessageW(self, 13, PBM_GETPOS, 0, 0), 250);

    // The registered message reaches the hook and gets its answer; others get the default.
    EXPECT_GE(p.autoPlay, 0xC000u);
    EXPECT_EQ(SendMessageW(self, p.autoPlay, 0, 0), 1);

    // Long work pumps messages: a click posted meanwhile arrives during the pump.
    PostMessageW(self, WM_COMMAND, MAKEWPARAM(10, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(self, 10)));
    p.window().pumpMessages();
    EXPECT_EQ(p.clicks, std::vector<int>{10});
  };
  EXPECT_EQ(probe.DoModal(), ui::kIdOk);
  EXPECT_TRUE(checked);
}

// A dialog that holds up the end of the session answers the system's query "not now" through
// the real dialog procedure; one that does not gets the system's yes. The reason is set where
// the system has the call (Vista on) and read back where it tells it; XP has neither.
class SessionProbe : public Probe {
 public:
  bool holding = false;
  bool OnUnhandledMessage(uint32_t message, uintptr_t wParam, intptr_t lParam,
                          intptr_t* result) override {
    if (message != ui::kMessageQueryEndSession || !holding) {
      return Probe::OnUnhandledMessage(message, wParam, lParam, result);
    }
    *result = 0;
    return true;
  }
};

TEST_F(DialogRunnerTest, TheSessionsEndIsHeldUpWithTheReasonWhereTheSystemShowsOne) {
  static_assert(ui::kMessageQueryEndSession == WM_QUERYENDSESSION);
  static_assert(ui::kMessageEndSession == WM_ENDSESSION);
  SessionProbe probe;
  bool checked = false;
  probe.onShown = [&](Probe& p, HWND self) {
    ASSERT_NE(self, nullptr);
    checked = true;
    EXPECT_NE(SendMessageW(self, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), 0);
    probe.holding = true;
    EXPECT_EQ(SendMessageW(self, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), 0);

    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const bool systemHasIt = GetProcAddress(user32, "ShutdownBlockReasonCreate") != nullptr;
    const bool set = p.window().setSessionEndBlockReason(u"インストール中です。");
    if (!systemHasIt) {
      EXPECT_FALSE(set);
    }
    using Query = BOOL(WINAPI*)(HWND, LPWSTR, DWORD*);
    auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(user32, "ShutdownBlockReasonQuery")));
    wchar_t text[64] = L"";
    DWORD size = 64;
    const bool readBack = set && query != nullptr && query(self, text, &size) != FALSE;
    if (readBack) {
      EXPECT_EQ(std::wstring(text), L"インストール中です。");
    }
    p.window().setSessionEndBlockReason(u"");
    size = 64;
    if (readBack) {
      EXPECT_EQ(query(self, text, &size), FALSE);
    }
    probe.holding = false;
  };
  EXPECT_EQ(probe.DoModal(), ui::kIdOk);
  EXPECT_TRUE(checked);
}

// A disabled picture button shows its own picture, greyed and lightened, not the system's flat
// or embossed grey shape; enabled again, it shows the picture in colour.
TEST_F(DialogRunnerTest, DisabledPictureButtonShowsItsPictureMuted) {
  Probe probe;
  bool checked = false;
  probe.onShown = [&](Probe& p, HWND self) {
    ASSERT_NE(self, nullptr);
    checked = true;
    HWND button = GetDlgItem(self, 14);
    const Look enabled = lookOf(facePixels(button));
    EXPECT_GT(enabled.coloured, 200u);

    p.window().setEnabled(14, false);
    const Look disabled = lookOf(facePixels(button));
    EXPECT_EQ(disabled.coloured, 0u);
    EXPECT_GE(disabled.greyLevels, 20u) << "a flat shape, not the picture";
    EXPECT_GT(disabled.lightness, enabled.lightness);

    p.window().setEnabled(14, true);
    EXPECT_GT(lookOf(facePixels(button)).coloured, 200u);
  };
  EXPECT_EQ(probe.DoModal(), ui::kIdOk);
  EXPECT_TRUE(checked);
}

// A picture is drawn at the size that fills its button's face, and drawn again when the window
// moves to a screen of another scale (where the system has rescaled the dialog and its buttons).
TEST_F(DialogRunnerTest, PictureFillsItsButtonAndFollowsAChangeOfScale) {
  Probe probe;
  bool checked = false;
  probe.onShown = [&](Probe& p, HWND self) {
    ASSERT_NE(self, nullptr);
    checked = true;
    HWND button = GetDlgItem(self, 14);
    auto shownWidth = [&] {
      BITMAP picture = {};
      GetObjectW(reinterpret_cast<HBITMAP>(SendMessageW(button, BM_GETIMAGE, IMAGE_BITMAP, 0)),
                 sizeof picture, &picture);
      return static_cast<int>(picture.bmWidth);
    };
    auto faceWidth = [&] {
      RECT client;
      GetClientRect(button, &client);
      return static_cast<int>(client.right) - 2 * GetSystemMetrics(SM_CXEDGE);
    };
    EXPECT_GE(shownWidth() * 100, faceWidth() * 80);
    EXPECT_LE(shownWidth(), faceWidth());

    // The button twice as large, as at twice the scale; then the system's notice.
    RECT rect;
    GetWindowRect(button, &rect);
    SetWindowPos(button, nullptr, 0, 0, 2 * (rect.right - rect.left), 2 * (rect.bottom - rect.top),
                 SWP_NOMOVE | SWP_NOZORDER);
    RECT window;
    GetWindowRect(self, &window);
    SendMessageW(self, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(192, 192),
                 reinterpret_cast<LPARAM>(&window));
    p.window().pumpMessages();
    EXPECT_GE(shownWidth() * 100, faceWidth() * 80);
    EXPECT_LE(shownWidth(), faceWidth());
    EXPECT_GT(shownWidth(), 44);

    // Disabled, the muted picture is of the same size.
    p.window().setEnabled(14, false);
    BITMAP muted = {};
    GetObjectW(GetPropW(button, L"PackMutedPicture"), sizeof muted, &muted);
    EXPECT_EQ(muted.bmWidth, shownWidth());
  };
  EXPECT_EQ(probe.DoModal(), ui::kIdOk);
  EXPECT_TRUE(checked);
}

// Finds the message dialog while its modal loop runs, checks it and closes it.
HWND ownerOfMessage = nullptr;
std::wstring captionOfMessage;
bool messageCentred = false;

void CALLBACK answerMessage(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND message = FindWindowW(nullptr, L"message");
  if (message == nullptr) message = FindWindowW(nullptr, L"product");
  if (message == nullptr) return;
  KillTimer(nullptr, timer);
  wchar_t caption[64] = L"";
  GetWindowTextW(message, caption, 64);
  captionOfMessage = caption;
  ownerOfMessage = GetWindow(message, GW_OWNER);
  RECT inner, outer;
  GetWindowRect(message, &inner);
  if (ownerOfMessage) {
    GetWindowRect(ownerOfMessage, &outer);
  } else {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &outer, 0);
  }
  const int dx = (inner.left + inner.right) / 2 - (outer.left + outer.right) / 2;
  const int dy = (inner.top + inner.bottom) / 2 - (outer.top + outer.bottom) / 2;
  messageCentred = dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
  PostMessageW(message, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

TEST_F(DialogRunnerTest, MessageDialogsAreCentredAndOwnedByTheDialogInFront) {
  // Alone: its own caption, centred on the screen.
  SetTimer(nullptr, 0, 20, answerMessage);
  EXPECT_EQ(ui::runMessageDialog(201), ui::kIdOk);
  EXPECT_EQ(captionOfMessage, L"message");
  EXPECT_EQ(ownerOfMessage, nullptr);
  EXPECT_TRUE(messageCentred);

  // From a dialog: owned by it, centred on it, with the caption replaced.
  Probe probe;
  HWND probeWindow = nullptr;
  probe.onShown = [&](Probe&, HWND self) {
    probeWindow = self;
    SetTimer(nullptr, 0, 20, answerMessage);
    EXPECT_EQ(ui::runCaptionedMessageDialog(201, u"product"), ui::kIdOk);
  };
  EXPECT_EQ(probe.DoModal(), ui::kIdOk);
  EXPECT_EQ(captionOfMessage, L"product");
  EXPECT_EQ(ownerOfMessage, probeWindow);
  EXPECT_TRUE(messageCentred);
}

}  // namespace
