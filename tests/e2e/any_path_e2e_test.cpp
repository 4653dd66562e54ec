// The whole journey in any code page and through any folder name: the launcher of the download
// edition ./x makes (build/win64/e2e-install/download), or of a copy of it in the folder
// PACK_E2E_DOWNLOAD, starts the installer; every title is installed into the folder
// PACK_E2E_TARGET (typed), or into the installer's default folder when that is unset; each
// title's program finds every file; the launcher's uninstall button then removes every title,
// and nothing of them is left on disk, in the Start menu or in the registry. ./x runs it in the
// code-page-932 prefix with Hangul and an emoji in both folders, and in a code-page-1252 prefix
// with the defaults. Screenshots land in build/win64/e2e-screens as anypath-<PACK_E2E_TAG>-*.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/installed_packages.h"
#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "platform/services.h"
#include "platform/win32/shell.h"
#include "platform/win32/windows_api.h"
#include "tests/support/win32/process_driver.h"
#include "tests/support/win32/screenshot.h"

#include <shlobj.h>

namespace {

using test_driver::RunningProgram;
using test_driver::buildFolder;
using test_driver::holdsText;
using test_driver::topWindows;
using test_driver::waitForAnyWindow;

// Drives the real programs through their windows, then checks what they left in the registry, on
// disk and in the Start menu. SetUp fixes the edition, the target and the Start-menu folder and
// clears the machine; the helpers build their paths from those fields, so none of them may run
// earlier. The one test is a chain in which each step needs the state the step before it left. The
// launcher's window stays open from start to end, and its buttons turning enabled or disabled tell
// when it has noticed an install or a removal. Each wait ends after the same time limit.
const DWORD kTimeoutMs = 60000;
const wchar_t kProduct[] = L"ほしかげ堂スペシャルパック";
const wchar_t kDefaultTarget[] = L"C:\\ほしかげ堂スペシャルパック";
const wchar_t kLauncherCaption[] = L"ほしかげ堂スペシャルパック セットアップ";
const wchar_t kInstallerCaption[] = L"ほしかげ堂スペシャルパック インストール";
const wchar_t kUninstallerCaption[] = L"ほしかげ堂スペシャルパック アンインストール";
const int kLauncherInstall = 1024;
const int kLauncherUninstall = 1025;
const int kInstallerExecute = 1030;
const int kInstallerTarget = 1033;
const int kInstallerSelectAll = 1058;
const int kUninstallerSelectAll = 1042;
// The installer's execute button has this number too, so a window is told by its caption together
// with the id, not by the id alone.
const int kUninstallerExecute = 1030;
const int kConfirmText = 1040;

// wchar_t has 16 bits on Windows, so the UTF-16 text can be read in place. The result is a copy
// and may outlive the argument.
std::wstring wide(const DualString& s) { return reinterpret_cast<const wchar_t*>(s.wide()); }

// An environment variable as the system hands it over (UTF-16); empty when unset.
std::wstring environment(const wchar_t* name) {
  // A std::wstring made from a null pointer is undefined behaviour, so an unset variable has to
  // become an empty text here. SetUp takes that empty text to mean "use the default".
  const wchar_t* value = _wgetenv(name);
  return value == nullptr ? L"" : value;
}

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Copies depth first and goes on after a failure, so the result is false if anything failed while
// the rest is still copied. A target folder that exists already is accepted, and files in it are
// overwritten.
bool copyTree(const std::wstring& from, const std::wstring& to) {
  CreateDirectoryW(to.c_str(), nullptr);
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((from + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  do {
    const std::wstring name = data.cFileName;
    // Without this the recursion would enter the same folder again through "." and never end.
    if (name == L"." || name == L"..") continue;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      // The call stands before "&& ok": the other way round, one earlier failure would skip every
      // later subfolder.
      ok = copyTree(from + L"\\" + name, to + L"\\" + name) && ok;
    } else {
      ok = CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE) && ok;
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return ok;
}

bool captioned(HWND window, const wchar_t* caption) {
  return test_driver::windowText(window) == caption;
}

std::wstring commonPrograms() {
  wchar_t path[MAX_PATH] = L"";
  SHGetSpecialFolderPathW(nullptr, path, CSIDL_COMMON_PROGRAMS, FALSE);
  return path;
}

// A missing key, a missing value, a text too long for the buffer and a value of another type, such
// as REG_EXPAND_SZ, all come back as "<missing>", so a comparison with the expected text fails
// visibly.
std::wstring readValue(const std::wstring& key, const wchar_t* name) {
  HKEY opened = nullptr;
  // The flag selects the 32-bit view even in a 64-bit test process. clearPack and expectGone pass
  // it too, so cleaning and checking look at the same keys.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &opened) !=
      ERROR_SUCCESS) {
    return L"<missing>";
  }
  wchar_t text[1024] = L"";
  // One character is held back: 2048 bytes less 2 leaves room for 1023 characters, and the zeroed
  // buffer then ends the text even if the value was stored without a terminator.
  DWORD size = sizeof text - sizeof(wchar_t);
  DWORD type = 0;
  const LONG result =
      RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(opened);
  return result == ERROR_SUCCESS && type == REG_SZ ? std::wstring(text) : L"<missing>";
}

// The cast is unchecked: it holds only while every catalogue entry is a BrandApp and the position
// lies between 0 and count() - 1.
const BrandApp& titleAt(int position) {
  return *static_cast<const BrandApp*>(titleCatalogue().at(position));
}

class AnyPathJourney : public testing::Test {
 protected:
  // The order matters: target_ and startMenuRoot_ must be set before clearPack, which deletes both
  // folders, and windows left open must be gone before that, since a running program's files
  // cannot be deleted.
  void SetUp() override {
    platform::win32::installServices();
    edition_ = buildFolder() + L"e2e-install\\download";
    ASSERT_TRUE(exists(edition_ + L"\\placer.exe")) << "./x makes the edition before this tier";
    download_ = environment(L"PACK_E2E_DOWNLOAD");
    target_ = environment(L"PACK_E2E_TARGET");
    const std::wstring tag = environment(L"PACK_E2E_TAG");
    tag_ = tag.empty() ? L"default" : tag;
    // Read before the default is filled in, because afterwards a typed and a default target look
    // the same.
    typed_ = !target_.empty();
    if (!typed_) target_ = kDefaultTarget;
    startMenuRoot_ = commonPrograms() + L"\\" + kProduct;
    const auto leftOpen = [] {
      return topWindows([](HWND w) {
        return captioned(w, kInstallerCaption) || captioned(w, kUninstallerCaption);
      });
    };
    for (HWND left : leftOpen()) PostMessageW(left, WM_COMMAND, IDCANCEL, 0);
    test_driver::waitUntil(kTimeoutMs, [&] { return leftOpen().empty(); });
    clearPack();
    if (!download_.empty()) {
      test_driver::deleteTree(download_);
      // Makes missing parent folders as well; the CreateDirectoryW in copyTree makes only the last
      // level.
      SHCreateDirectoryExW(nullptr, download_.c_str(), nullptr);
      ASSERT_TRUE(copyTree(edition_, download_)) << "the edition could not be copied";
      edition_ = download_;
    }
  }
  void TearDown() override {
    clearPack();
    if (!download_.empty()) test_driver::deleteTree(download_);
  }

  // Runs before and after the test. Results are not looked at, so a machine with nothing installed
  // passes through just as well.
  void clearPack() {
    for (AppInfo* title : titleCatalogue()) {
      title->unregisterInstall();
      RegDeleteKeyExW(HKEY_LOCAL_MACHINE, wide(title->uninstallKeyPath()).c_str(),
                      KEY_WOW64_32KEY, 0);
    }
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Hoshikage\\hkset", KEY_WOW64_32KEY, 0);
    test_driver::deleteMachineRecords();
    test_driver::deleteTree(startMenuRoot_);
    test_driver::deleteTree(target_);
  }

  void screenshot(HWND window, const wchar_t* step) {
    const std::wstring path = buildFolder() + L"e2e-screens\\anypath-" + tag_ + L"-" + step + L".png";
    // Paints what is still pending before the picture is taken; the pause gives the screen time to
    // show it. With the tag "default", the step "launcher" ends up in
    // anypath-default-launcher.png.
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(300);
    EXPECT_TRUE(test_driver::saveScreenshot(window, path)) << "no screenshot " << step;
  }

  std::wstring titleFolder(int position) const {
    return target_ + L"\\" + wide(titleAt(position).recordId());
  }

  // What the install leaves for one title: uninstall entry, shortcuts, and a program that
  // finds its settings and every data file.
  void expectInstalled(int position, platform::win32::Win32Shell& shell) {
    // A failed ASSERT below leaves only this helper, so the test's loop still goes on to the next
    // title.
    const BrandApp& title = titleAt(position);
    SCOPED_TRACE(title.recordId().toUtf8());
    const std::wstring folder = titleFolder(position);
    // The entry and the shortcut start the copy in the pack's own folder, out of other
    // accounts' reach; the title's folder holds its own copy too.
    const std::wstring remover = test_driver::packUninstallerCopy(wide(title.recordId()));
    const std::wstring key = wide(title.uninstallKeyPath());
    EXPECT_EQ(readValue(key, L"DisplayName"),
              std::wstring(kProduct) + L" " + wide(title.displayName()));
    // Quotes are expected only around a path with a space: C:\A B\x.exe is quoted, C:\A\x.exe is
    // not.
    EXPECT_EQ(readValue(key, L"UninstallString"),
              remover.find(L' ') == std::wstring::npos ? remover : L"\"" + remover + L"\"");
    EXPECT_EQ(readValue(key, L"InstallLocation"), folder);
    EXPECT_TRUE(exists(remover));
    EXPECT_TRUE(exists(folder + L"\\remover.exe"));

    // The common start of both shortcut paths: a folder with the title's display name, then a file
    // name that begins with it again.
    const std::wstring links = startMenuRoot_ + L"\\" + wide(title.displayName()) + L"\\" +
                               wide(title.displayName());
    const std::wstring program = folder + L"\\" + wide(title.auxName());
    platform::Shell::Shortcut start, uninstall;
    ASSERT_TRUE(
        shell.readShortcut(platform::win32::fromWide((links + L" 実行.lnk").c_str()), &start));
    EXPECT_EQ(wide(start.target), program);
    ASSERT_TRUE(shell.readShortcut(
        platform::win32::fromWide((links + L" アンインストール.lnk").c_str()), &uninstall));
    EXPECT_EQ(wide(uninstall.target), remover);

    RunningProgram game(program, L"", folder);
    HWND window = game.waitForWindow(kTimeoutMs, [&](HWND w) {
      return test_driver::windowText(w) == wide(title.displayName());
    });
    ASSERT_NE(window, nullptr);
    const auto texts = test_driver::childTexts(window);
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"すべてのデータファイルが正常です。"),
              texts.end());
    // The program's setting ends in a backslash, while InstallLocation, checked above, has none.
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"INSTALL_PATH = " + folder + L"\\"),
              texts.end());
  }

  void expectGone(int position) {
    const AppBase& title = titleAt(position);
    SCOPED_TRACE(title.recordId().toUtf8());
    EXPECT_FALSE(exists(titleFolder(position)));
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(title.uninstallKeyPath()).c_str(), 0,
                            KEY_READ | KEY_WOW64_32KEY, &key),
              ERROR_SUCCESS);
    // Reached with an open key only when the check above failed; the handle is still given back.
    if (key != nullptr) RegCloseKey(key);
    EXPECT_FALSE(title.isRegistered());
    EXPECT_FALSE(installed_packages::contains(title.recordId()));
  }

  // edition_ first names the built edition and is moved to download_ once the copy there is
  // complete. target_ is never empty after a completed SetUp, and carries no trailing backslash in
  // the default.
  std::wstring edition_, download_, target_, tag_, startMenuRoot_;
  bool typed_ = false;
};

TEST_F(AnyPathJourney, TheLauncherInstallsEveryTitleAndRemovesThemAll) {
  std::printf("code page %u, edition %s\n", GetACP(), DualString(reinterpret_cast<const char16_t*>(
                                                                     edition_.c_str()))
                                                          .toUtf8()
                                                          .c_str());
  RunningProgram launcher(edition_ + L"\\setup.exe", L"", buildFolder());
  HWND menu =
      launcher.waitForWindow(kTimeoutMs, [](HWND w) { return captioned(w, kLauncherCaption); });
  // Without the menu nothing later can run, so this ends the test, whereas a failed screenshot is
  // only recorded.
  ASSERT_NE(menu, nullptr) << "the launcher did not show";
  ASSERT_TRUE(test_driver::waitUntil(
      kTimeoutMs, [&] { return test_driver::isControlEnabled(menu, kLauncherInstall); }));
  Sleep(500);  // the menu painted once, so the click lands on the button
  screenshot(menu, L"launcher");
  test_driver::mouseClick(menu, kLauncherInstall);

  HWND installer = waitForAnyWindow(kTimeoutMs, [](HWND w) {
    return captioned(w, kInstallerCaption) && GetDlgItem(w, kInstallerExecute) != nullptr;
  });
  if (installer == nullptr) screenshot(GetDesktopWindow(), L"no-installer");
  ASSERT_NE(installer, nullptr) << "the launcher did not start the installer";
  Sleep(500);
  // Checked before anything is typed, so the installer's own default is tested in both variants.
  EXPECT_EQ(test_driver::windowText(GetDlgItem(installer, kInstallerTarget)), kDefaultTarget);
  test_driver::mouseClick(installer, kInstallerSelectAll);
  if (typed_) SetDlgItemTextW(installer, kInstallerTarget, target_.c_str());
  screenshot(installer, L"installer");
  test_driver::mouseClick(installer, kInstallerExecute);
  HWND done = waitForAnyWindow(kTimeoutMs, [](HWND w) {
    // The installer's message dialogs share its caption. Its main window has the execute button
    // and a message has not, which is how the two are told apart here and in the wait above.
    return captioned(w, kInstallerCaption) && GetDlgItem(w, kInstallerExecute) == nullptr &&
           holdsText(w, L"インストールは正常に終了しました。");
  });
  if (done == nullptr) {
    // Prints and photographs whatever the installer shows instead, before the ASSERT below leaves
    // the test.
    for (HWND w : topWindows([](HWND w) { return captioned(w, kInstallerCaption); })) {
      for (const std::wstring& text : test_driver::childTexts(w)) {
        std::printf("installer shows: %s\n",
                    DualString(reinterpret_cast<const char16_t*>(text.c_str())).toUtf8().c_str());
      }
      screenshot(w, L"instead-of-172");
    }
  }
  ASSERT_NE(done, nullptr) << "the install did not finish";
  screenshot(done, L"172");
  test_driver::clickButton(done, IDCANCEL);
  // The main window is disabled while its message is open; cancelling is posted only once it takes
  // input again.
  ASSERT_TRUE(
      test_driver::waitUntil(kTimeoutMs, [&] { return IsWindowEnabled(installer) != FALSE; }));
  PostMessageW(installer, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(test_driver::waitUntil(kTimeoutMs, [&] { return !IsWindow(installer); }));

  platform::win32::Win32Shell shell;
  // Reading shortcuts goes through COM, so this has to come before the first expectInstalled.
  shell.initializeCom();
  for (int i = 0; i < titleCatalogue().count(); ++i) {
    ASSERT_TRUE(titleAt(i).isInstalled()) << i;
    expectInstalled(i, shell);
  }

  // Uninstall all from the launcher: the uninstaller restarts from its temporary copy.
  ASSERT_TRUE(test_driver::waitUntil(
      kTimeoutMs, [&] { return test_driver::isControlEnabled(menu, kLauncherUninstall); }));
  // The installer and the titles' programs have been in front since; the mouse click needs the
  // menu on top.
  SetForegroundWindow(menu);
  Sleep(500);
  screenshot(menu, L"launcher-installed");
  test_driver::mouseClick(menu, kLauncherUninstall);
  HWND list = waitForAnyWindow(kTimeoutMs, [](HWND w) {
    return captioned(w, kUninstallerCaption) && GetDlgItem(w, kUninstallerExecute) != nullptr;
  });
  ASSERT_NE(list, nullptr) << "the uninstaller's list did not open";
  Sleep(500);
  test_driver::mouseClick(list, kUninstallerSelectAll);
  screenshot(list, L"uninstaller");
  test_driver::mouseClick(list, kUninstallerExecute);
  // The launcher has a control with the same id: the caption tells them apart.
  HWND confirm = waitForAnyWindow(kTimeoutMs, [](HWND w) {
    // The confirmation carries the installer's caption, not the uninstaller's. The installer's own
    // window was waited out above, so it is not mistaken for this one.
    return captioned(w, kInstallerCaption) && GetDlgItem(w, kConfirmText) != nullptr;
  });
  ASSERT_NE(confirm, nullptr) << "no confirmation";
  const std::wstring text = test_driver::windowText(GetDlgItem(confirm, kConfirmText));
  for (int i = 0; i < titleCatalogue().count(); ++i) {
    // The line end is part of the search, so a longer name cannot stand in for a shorter one:
    // C:\P\ab is not found in a line that reads C:\P\abc.
    EXPECT_NE(text.find(titleFolder(i) + L"\r\n"), std::wstring::npos) << i;
  }
  screenshot(confirm, L"confirm");
  test_driver::mouseClick(confirm, IDOK);
  HWND finished = waitForAnyWindow(
      kTimeoutMs, [](HWND w) { return holdsText(w, L"アンインストールは正常に終了しました。"); });
  ASSERT_NE(finished, nullptr) << "no final message";
  test_driver::mouseClick(finished, IDCANCEL);
  ASSERT_TRUE(test_driver::waitUntil(kTimeoutMs, [&] {
    // Two signs together: the list takes input again because the message has closed, and its
    // execute button is disabled.
    return !IsWindowEnabled(GetDlgItem(list, kUninstallerExecute)) && IsWindowEnabled(list);
  }));
  PostMessageW(list, WM_CLOSE, 0, 0);
  EXPECT_TRUE(test_driver::waitUntil(kTimeoutMs, [&] { return !IsWindow(list); }));

  for (int i = 0; i < titleCatalogue().count(); ++i) expectGone(i);
  EXPECT_FALSE(exists(startMenuRoot_));
  // The launcher learns of the removal in its own time, so its title buttons are polled until none
  // is enabled.
  EXPECT_TRUE(test_driver::waitUntil(kTimeoutMs, [&] {
    for (const AppInfo* title : titleCatalogue()) {
      if (test_driver::isControlEnabled(menu, title->controlId())) return false;
    }
    return true;
  }));
  PostMessageW(menu, WM_CLOSE, 0, 0);
}

}  // namespace
