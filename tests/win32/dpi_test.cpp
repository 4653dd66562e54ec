// The three programs' windows at the screen scale of the system this runs on: the launcher's
// menu (the real dialog, with nothing installed and with everything installed) and every
// template of the installer and the uninstaller (read from their programs). At each scale every
// cover fills its button, no text of any control is cut (neither the templates' own nor those
// the programs set at run time: status lines, size estimate, progress), and a screenshot of
// each main window is saved (build/win64/dpi-screens/<window>-<dpi>.png); Tab follows the order
// on screen. tests/win32/dpi_screens.sh runs this at 96, 144 and 192 DPI; the picture buttons'
// names and tips are checked at each.
//
// The program carries the launcher's resources and manifest, so it is DPI aware as the launcher
// is and draws the same pictures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/title_catalogue.h"
#include "platform/win32/windows_api.h"
#include "setup/setup_dlg.h"
#include "tests/support/run_time_texts.h"
#include "tests/support/win32/process_driver.h"
#include "tests/support/win32/screenshot.h"
#include "ui/win32/dialog_runner.h"

namespace {

const wchar_t kMenuCaption[] = L"ほしかげ堂スペシャルパック セットアップ";
const wchar_t kNotInstalledNote[] = L"（インストールされていません）";

std::wstring wide(const DualString& s) { return reinterpret_cast<const wchar_t*>(s.wide()); }

int screenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

int scaled(int pixelsAt96) { return MulDiv(pixelsAt96, screenDpi(), 96); }

void screenshot(HWND window, const std::wstring& name) {
  RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  const std::wstring path = test_driver::buildFolder() + L"dpi-screens\\" + name + L"-" +
                            std::to_wstring(screenDpi()) + L".png";
  EXPECT_TRUE(test_driver::saveScreenshot(window, path));
  std::printf("screenshot %s\n", platform::win32::fromWide(path.c_str()).toUtf8().c_str());
}

std::wstring className(HWND window) {
  wchar_t name[64] = L"";
  GetClassNameW(window, name, 64);
  return name;
}

std::vector<HWND> children(HWND dialog) {
  std::vector<HWND> found;
  for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    found.push_back(c);
  }
  return found;
}

// The space a control gives its text, and how it lays the text out; false for controls whose
// text is not drawn in a fixed box (edits, lists, pictures) or, unless `evenWithEllipsis`, is
// cut with an ellipsis on purpose.
bool textBox(HWND control, RECT& box, UINT& format, bool evenWithEllipsis = false) {
  const std::wstring kind = className(control);
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  GetClientRect(control, &box);
  format = DT_CALCRECT;
  if (_wcsicmp(kind.c_str(), L"Button") == 0) {
    if (style & (BS_BITMAP | BS_ICON)) return false;
    switch (style & BS_TYPEMASK) {
      case BS_GROUPBOX:
        // The caption sits on the frame, a little in from each corner.
        InflateRect(&box, -scaled(6), 0);
        format |= DT_SINGLELINE;
        return true;
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_3STATE:
      case BS_AUTO3STATE:
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON:
        // The box and the gap after it.
        box.right -= scaled(13 + 4);
        format |= DT_SINGLELINE;
        return true;
      default:
        InflateRect(&box, -(GetSystemMetrics(SM_CXEDGE) + 1), -(GetSystemMetrics(SM_CYEDGE) + 1));
        format |= (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
        return true;
    }
  }
  if (_wcsicmp(kind.c_str(), L"Static") == 0) {
    const LONG type = style & SS_TYPEMASK;
    if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_LEFTNOWORDWRAP) {
      return false;
    }
    const bool ellipsis = (style & (SS_ENDELLIPSIS | SS_PATHELLIPSIS | SS_WORDELLIPSIS)) != 0;
    if (ellipsis && !evenWithEllipsis) return false;
    // A static control with an ellipsis draws one line, as one that does not wrap.
    format |= type == SS_LEFTNOWORDWRAP || ellipsis ? DT_SINGLELINE : DT_WORDBREAK;
    return true;
  }
  return false;
}

// The control's text fits the space the control gives it, in the control's own font; with
// `evenWithEllipsis` also where an ellipsis would shorten it.
void expectTextFits(HWND control, bool evenWithEllipsis) {
  const std::wstring text = test_driver::windowText(control);
  RECT box;
  UINT format = 0;
  if (text.empty() || !IsWindowVisible(control) ||
      !textBox(control, box, format, evenWithEllipsis)) {
    return;
  }
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT needed = box;
  needed.bottom = needed.top;  // DrawText grows it to the height the text needs
  DrawTextW(dc, text.c_str(), -1, &needed, format);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  const std::string name = platform::win32::fromWide(text.c_str()).toUtf8();
  EXPECT_LE(needed.right - needed.left, box.right - box.left)
      << "\"" << name << "\" (control " << GetDlgCtrlID(control) << ") is cut at its end";
  EXPECT_LE(needed.bottom - needed.top, box.bottom - box.top)
      << "\"" << name << "\" (control " << GetDlgCtrlID(control) << ") is cut below";
}

// Every control's text fits the space its control gives it, in the control's own font.
void expectNoTextCut(HWND dialog) {
  for (HWND control : children(dialog)) expectTextFits(control, false);
}

// Tab goes through the controls in the order a person reads them: a control whose rows overlap
// another's stands in the same line and comes after it when it lies further right; otherwise
// the lower one comes after.
void expectTabOrderFollowsTheScreen(HWND dialog) {
  std::vector<HWND> order;
  HWND first = nullptr;
  for (HWND c : children(dialog)) {
    const LONG style = GetWindowLongW(c, GWL_STYLE);
    if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) {
      first = c;
      break;
    }
  }
  for (HWND c = first; c != nullptr && order.size() < 64;) {
    order.push_back(c);
    c = GetNextDlgTabItem(dialog, c, FALSE);
    if (c == first) break;
  }
  auto readsBefore = [](HWND a, HWND b) {
    RECT ra, rb;
    GetWindowRect(a, &ra);
    GetWindowRect(b, &rb);
    const bool sameLine = ra.top < rb.bottom && rb.top < ra.bottom;
    return sameLine ? ra.left < rb.left : ra.top < rb.top;
  };
  for (size_t i = 0; i < order.size(); ++i) {
    for (size_t j = i + 1; j < order.size(); ++j) {
      EXPECT_FALSE(readsBefore(order[j], order[i]))
          << "Tab reaches control " << GetDlgCtrlID(order[j]) << " after "
          << GetDlgCtrlID(order[i]) << ", which stands after it on screen";
    }
  }
}

// The registry as the pack's 32-bit programs see it: each title's own key below HKCU and the
// pack's list below HKLM in the 32-bit view.
void clearTitles() {
  for (const AppInfo* title : titleCatalogue()) {
    const auto* brand = static_cast<const BrandApp*>(title);
    RegDeleteKeyW(HKEY_CURRENT_USER, (L"Software\\Rapto\\" + wide(brand->keyName())).c_str());
  }
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Hoshikage\\hkset", KEY_WOW64_32KEY, 0);
}

void setString(HKEY root, const std::wstring& key, REGSAM view, const wchar_t* name,
               const std::wstring& text) {
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr,
                            &handle, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
}

void installAllTitles() {
  std::wstring list;
  for (const AppInfo* title : titleCatalogue()) {
    const auto* brand = static_cast<const BrandApp*>(title);
    setString(HKEY_CURRENT_USER, L"Software\\Rapto\\" + wide(brand->keyName()), 0,
              L"INSTALL_PATH", L"C:\\Games\\" + wide(brand->recordId()));
    if (!list.empty()) list += L",";
    list += wide(brand->recordId());
  }
  setString(HKEY_LOCAL_MACHINE, L"Software\\Hoshikage\\hkset", KEY_WOW64_32KEY,
            L"installed_package_list", list);
}

HWND toolTipWindow(HWND menu) {
  struct Search {
    HWND owner;
    HWND found;
  } search{menu, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM context) WINAPI -> BOOL {
        auto* s = reinterpret_cast<Search*>(context);
        if (GetWindow(window, GW_OWNER) == s->owner && className(window) == TOOLTIPS_CLASSW) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The tips of the menu's tip window, by control: its tools on the dialog (the rectangles that
// speak for disabled controls) carry the control's id.
std::wstring toolTipOf(HWND menu, int controlId) {
  HWND tip = toolTipWindow(menu);
  if (tip == nullptr) return L"(no tip window)";
  wchar_t text[256] = L"";
  TOOLINFOW tool = {};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = menu;
  tool.uId = static_cast<UINT_PTR>(controlId);
  tool.lpszText = text;
  SendMessageW(tip, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
  std::wstring onDialog = text;
  // The tool of the control's own window says the same.
  text[0] = L'\0';
  tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(menu, controlId));
  SendMessageW(tip, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
  return onDialog == text ? onDialog : L"(tools differ: " + onDialog + L" / " + text + L")";
}

// The tip that shows when the pointer comes to rest on the control; empty when none shows.
std::wstring tipShownOver(HWND menu, HWND control) {
  HWND tip = toolTipWindow(menu);
  if (tip == nullptr) return L"";
  RECT rect;
  GetWindowRect(control, &rect);
  SetCursorPos(rect.left - 20, rect.top - 20);
  Sleep(100);
  SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  const DWORD until = GetTickCount() + 5000;
  while (GetTickCount() < until) {
    MSG pending;
    while (PeekMessageW(&pending, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&pending);
      DispatchMessageW(&pending);
    }
    if (IsWindowVisible(tip)) {
      wchar_t text[256] = L"";
      TOOLINFOW tool = {};
      tool.cbSize = TTTOOLINFOW_V2_SIZE;
      tool.lpszText = text;
      SendMessageW(tip, TTM_GETCURRENTTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
      return text;
    }
    Sleep(20);
  }
  return L"";
}

// Each title's button shows the picture (coloured while enabled, muted while not) at a size
// that fills at least 80 % of the face inside its 3-D border, and no more than the face.
void expectCoversFillTheirButtons(HWND menu, bool installed) {
  int smallestFill = 100;
  for (const AppInfo* title : titleCatalogue()) {
    HWND button = GetDlgItem(menu, title->controlId());
    ASSERT_NE(button, nullptr);
    SCOPED_TRACE(title->controlId());
    EXPECT_EQ(IsWindowEnabled(button) != FALSE, installed);
    RECT client;
    GetClientRect(button, &client);
    const int innerWidth = client.right - 2 * GetSystemMetrics(SM_CXEDGE);
    const int innerHeight = client.bottom - 2 * GetSystemMetrics(SM_CYEDGE);
    HANDLE shown = installed ? reinterpret_cast<HANDLE>(SendMessageW(button, BM_GETIMAGE,
                                                                     IMAGE_BITMAP, 0))
                             : GetPropW(button, L"PackMutedPicture");
    BITMAP picture = {};
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(GetObjectW(shown, sizeof picture, &picture), 0);
    EXPECT_GE(picture.bmWidth * 100, innerWidth * 80)
        << picture.bmWidth << " of " << innerWidth << " pixels";
    EXPECT_LE(picture.bmWidth, innerWidth);
    EXPECT_LE(picture.bmHeight, innerHeight);
    smallestFill = std::min(smallestFill, static_cast<int>(picture.bmWidth * 100 / innerWidth));
    // Its name for screen readers, and its tip.
    EXPECT_EQ(test_driver::windowText(button), wide(title->displayName()));
    EXPECT_EQ(toolTipOf(menu, title->controlId()),
              wide(title->displayName()) + (installed ? L"" : kNotInstalledNote));
  }
  testing::Test::RecordProperty("smallest_cover_fill_percent", smallestFill);
  std::printf("at %d DPI the covers fill at least %d %% of their buttons' faces\n", screenDpi(),
              smallestFill);
}

// Checks the menu once it shows the titles' state, then closes it with Enter (the framework's
// OK, the one way the menu returns).
std::function<void(HWND)> onMenu;
bool menuChecked = false;

void CALLBACK checkMenu(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND menu = FindWindowW(nullptr, kMenuCaption);
  if (menu == nullptr || !IsWindowVisible(menu)) return;
  KillTimer(nullptr, timer);
  Sleep(200);
  MSG pending;
  while (PeekMessageW(&pending, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&pending);
  onMenu(menu);
  menuChecked = true;
  PostMessageW(menu, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

class DpiTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::win32::installServices();
    ui::win32::installDialogRunner();
  }
  void SetUp() override {
    // Run by dpi_screens.sh, the scale it set must be the one the system gives.
    if (const char* expected = std::getenv("PACK_EXPECTED_DPI")) {
      ASSERT_EQ(screenDpi(), std::atoi(expected)) << "the prefix's LogPixels did not take";
    }
    clearTitles();
  }
  void TearDown() override { clearTitles(); }

  void showMenu(const std::function<void(HWND)>& check) {
    onMenu = check;
    menuChecked = false;
    SetTimer(nullptr, 0, 50, checkMenu);
    SetupDlg menu;
    EXPECT_EQ(menu.DoModal(), ui::kIdOk);
    EXPECT_TRUE(menuChecked);
  }
};

TEST_F(DpiTest, LauncherWithNothingInstalled) {
  showMenu([](HWND menu) {
    expectCoversFillTheirButtons(menu, false);
    expectNoTextCut(menu);
    expectTabOrderFollowsTheScreen(menu);
    screenshot(menu, L"launcher");
    // The tip shows over a disabled button too.
    const AppInfo& first = *titleCatalogue().at(0);
    EXPECT_EQ(tipShownOver(menu, GetDlgItem(menu, first.controlId())),
              wide(first.displayName()) + kNotInstalledNote);
  });
}

TEST_F(DpiTest, LauncherWithEverythingInstalled) {
  installAllTitles();
  showMenu([](HWND menu) {
    expectCoversFillTheirButtons(menu, true);
    expectNoTextCut(menu);
    screenshot(menu, L"launcher-installed");
    const AppInfo& last = *titleCatalogue().at(titleCatalogue().count() - 1);
    EXPECT_EQ(tipShownOver(menu, GetDlgItem(menu, last.controlId())),
              wide(last.displayName()));
  });
}

// A template of another program, shown as it is: its controls, texts and fonts, at this scale.
INT_PTR CALLBACK plainDialog(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

BOOL CALLBACK collectDialog(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR ids) {
  if (IS_INTRESOURCE(name)) {
    reinterpret_cast<std::vector<int>*>(ids)->push_back(static_cast<int>(
        reinterpret_cast<ULONG_PTR>(name)));
  }
  return TRUE;
}

// Every template of the program: no text cut; the main window's screenshot.
void checkTemplatesOf(const wchar_t* program, int mainTemplate, const wchar_t* shotName) {
  HMODULE module = LoadLibraryExW(test_driver::programBesideTests(program).c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  std::vector<int> ids;
  EnumResourceNamesW(module, MAKEINTRESOURCEW(5) /* RT_DIALOG */, collectDialog,
                     reinterpret_cast<LONG_PTR>(&ids));
  EXPECT_GE(ids.size(), 5u);
  EXPECT_NE(std::find(ids.begin(), ids.end(), mainTemplate), ids.end());
  for (int id : ids) {
    SCOPED_TRACE(platform::win32::fromWide(program).toUtf8() + " template " + std::to_string(id));
    HWND dialog = CreateDialogParamW(module, MAKEINTRESOURCEW(id), nullptr, plainDialog, 0);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOWNORMAL);
    UpdateWindow(dialog);
    expectNoTextCut(dialog);
    expectTabOrderFollowsTheScreen(dialog);
    if (id == mainTemplate) {
      Sleep(200);
      MSG pending;
      while (PeekMessageW(&pending, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&pending);
      screenshot(dialog, shotName);
    }
    DestroyWindow(dialog);
  }
  FreeLibrary(module);
}

TEST_F(DpiTest, InstallerTemplates) { checkTemplatesOf(L"placer.exe", 105, L"installer"); }

// The texts a program sets at run time, each shown in its control of the program's template:
// each fits its control, whatever ellipsis the control may have (that would cut it too). Each
// template is shown with the last text of each of its controls in place, as the screenshot
// <shotName>-<template>.
void checkRunTimeTexts(const wchar_t* program, const std::vector<run_time_texts::Text>& texts,
                       const wchar_t* shotName) {
  HMODULE module = LoadLibraryExW(test_driver::programBesideTests(program).c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  std::vector<int> templates;
  for (const run_time_texts::Text& shown : texts) {
    if (std::find(templates.begin(), templates.end(), shown.templateId) == templates.end()) {
      templates.push_back(shown.templateId);
    }
  }
  for (int id : templates) {
    HWND dialog = CreateDialogParamW(module, MAKEINTRESOURCEW(id), nullptr, plainDialog, 0);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOWNORMAL);
    for (const run_time_texts::Text& shown : texts) {
      if (shown.templateId != id) continue;
      SCOPED_TRACE(shown.text.toUtf8());
      HWND control = GetDlgItem(dialog, shown.control);
      ASSERT_NE(control, nullptr) << "no control " << shown.control << " in template " << id;
      SetWindowTextW(control, reinterpret_cast<const wchar_t*>(shown.text.wide()));
      expectTextFits(control, true);
    }
    UpdateWindow(dialog);
    Sleep(200);
    MSG pending;
    while (PeekMessageW(&pending, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&pending);
    screenshot(dialog, std::wstring(shotName) + L"-" + std::to_wstring(id));
    DestroyWindow(dialog);
  }
  FreeLibrary(module);
}

// The installer's status line, size estimate and progress texts as its run sets them.
TEST_F(DpiTest, InstallerRunTimeTexts) {
  checkRunTimeTexts(L"placer.exe", run_time_texts::installer(), L"installer-running");
}

// The uninstaller's status lines as it sets them, for every title of the edition.
TEST_F(DpiTest, UninstallerRunTimeTexts) {
  checkRunTimeTexts(L"remover.exe", run_time_texts::uninstaller(), L"uninstaller-running");
}

TEST_F(DpiTest, UninstallerTemplates) { checkTemplatesOf(L"remover.exe", 105, L"uninstaller"); }

}  // namespace
