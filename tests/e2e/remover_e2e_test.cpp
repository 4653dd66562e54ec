// The uninstaller as a person meets it, with the real programs: the x86_64 download edition
// that ./x makes before this tier (build/win64/e2e-install/download) is installed with placer.exe;
// the launcher's uninstall button starts remover.exe, which restarts from its temporary copy and
// removes every title; then, after a new install, one title goes through its own Start-menu
// uninstall shortcut. Runs of the installer and of the uninstaller are also ended abruptly, as a
// power loss or the task manager ends them, and the next start must leave nothing half-done.
// Screenshots land in build/win64/e2e-screens.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/installed_packages.h"
#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "platform/services.h"
#include "platform/win32/process.h"
#include "platform/win32/windows_api.h"
#include "tests/support/platform_under_test.h"
#include "tests/support/win32/process_driver.h"
#include "tests/support/win32/restart_deletions.h"
#include "tests/support/win32/screenshot.h"

#include <shellapi.h>
#include <shlobj.h>

namespace {

using test_driver::buildFolder;
using test_driver::holdsText;
using test_driver::journalPath;
using test_driver::journalRecords;
using test_driver::RunningProgram;
using test_driver::topWindows;
using test_driver::waitForAnyWindow;

const DWORD kTimeoutMs = 60000;
const wchar_t kInstallerCaption[] = L"ほしかげ堂スペシャルパック インストール";
const wchar_t kUninstallerCaption[] = L"ほしかげ堂スペシャルパック アンインストール";
const wchar_t kLauncherCaption[] = L"ほしかげ堂スペシャルパック セットアップ";
const wchar_t kFinished[] = L"アンインストールは正常に終了しました。";
const wchar_t kFinishedAtRestart[] = L"Windows を再起動すると、アンインストールが完了します。";
const wchar_t kTitleRunning[] = L"アンインストールするアプリが起動中です。";
const wchar_t kInstallUndone[] = L"そのアプリのインストールを元に戻しました。";
const wchar_t kRemovalFinished[] = L"そのアプリのアンインストールを完了しました。";
const int kRetry = 4;
const int kRunningPrograms = 1045;
const int kInstallerSelectAll = 1058;
const int kInstallerExecute = 1030;
const int kInstallerTarget = 1033;
const int kUninstall = 1025;
const int kSelectAll = 1042;
const int kExecute = 1030;
const int kExecuteSingle = 1043;
const int kConfirmText = 1040;

std::wstring wide(const DualString& s) { return reinterpret_cast<const wchar_t*>(s.wide()); }

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool captioned(HWND window, const wchar_t* caption) {
  return test_driver::windowText(window) == caption;
}

std::wstring commonPrograms() {
  wchar_t path[MAX_PATH] = L"";
  SHGetSpecialFolderPathW(nullptr, path, CSIDL_COMMON_PROGRAMS, FALSE);
  return path;
}

AppBase& titleAt(int position) { return *static_cast<AppBase*>(titleCatalogue().at(position)); }

const wchar_t kInstallJournal[] = L"install.journal";
const wchar_t kRemovalJournal[] = L"removal.journal";

// A file's bytes; empty when there is none.
std::string fileText(const std::wstring& path) {
  std::string text;
  platform::win32::ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                 OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) return text;
  char block[4096];
  DWORD got = 0;
  while (ReadFile(file.get(), block, sizeof block, &got, nullptr) && got > 0) text.append(block, got);
  return text;
}

bool holdsRecord(const std::vector<std::string>& records, char kind) {
  return std::any_of(records.begin(), records.end(),
                     [&](const std::string& r) { return !r.empty() && r[0] == kind; });
}

// The entries of a folder, "." and ".." aside, listed through a handle that shares everything
// (the pack's own folder calls): the uninstaller holds the folder it empties open for its own
// deletion, which a plain search for files would not share.
int entriesIn(const std::wstring& folder) {
  std::unique_ptr<platform::OpenFolder> held;
  if (!platform::files().openFolder(platform::win32::fromWide(folder.c_str()), &held)) return 0;
  int count = 0;
  held->list([&](const platform::DirectoryEntry&) {
    ++count;
    return true;
  });
  return count;
}

class RemoverJourney : public testing::Test {
 protected:
  void SetUp() override {
    platform::win32::installServices();
    edition_ = buildFolder() + L"e2e-install\\download";
    target_ = L"C:\\PackRemoverE2E";
    startMenuRoot_ = commonPrograms() + L"\\ほしかげ堂スペシャルパック";
    ASSERT_NE(GetFileAttributesW((edition_ + L"\\placer.exe").c_str()), INVALID_FILE_ATTRIBUTES)
        << "./x makes the edition before this tier";
    // An installer or uninstaller left open by an earlier test would keep a new one from starting.
    const auto leftOpen = [] {
      return topWindows([](HWND w) {
        return captioned(w, kInstallerCaption) || captioned(w, kUninstallerCaption);
      });
    };
    for (HWND left : leftOpen()) PostMessageW(left, WM_COMMAND, IDCANCEL, 0);
    test_driver::waitUntil(kTimeoutMs, [&] { return leftOpen().empty(); });
    clearPack();
  }
  void TearDown() override {
    clearPack();
    test_driver::forgetDeletionsAtRestartBelow(target_);
  }

  // Whatever an earlier run left: titles' settings, the pack's list, uninstall entries,
  // Start-menu folders and installed files.
  void clearPack() {
    for (AppInfo* title : titleCatalogue()) {
      title->unregisterInstall();
      const std::wstring key = wide(title->uninstallKeyPath());
      RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_32KEY, 0);
    }
    test_driver::deleteTree(startMenuRoot_);
    test_driver::deleteMachineRecords();
    test_driver::deleteTree(target_);
    // A journal a failed test left would make the next start of either program act on it.
    DeleteFileW(journalPath(kInstallJournal).c_str());
    DeleteFileW(journalPath(kRemovalJournal).c_str());
  }

  // Installs every title with the real installer of the download edition ./x makes before
  // this tier, started as the launcher starts it, driven as in the installer's own journey.
  void installAll() {
    RunningProgram placer(edition_ + L"\\placer.exe", L"\"" + edition_ + L"\\setup.exe\"",
                          buildFolder());
    HWND main = placer.waitForWindow(kTimeoutMs, [](HWND w) {
      return captioned(w, kInstallerCaption) && GetDlgItem(w, kInstallerTarget) != nullptr;
    });
    ASSERT_NE(main, nullptr) << "the installer did not show";
    Sleep(500);  // the window painted once, so the clicks land on its controls
    test_driver::mouseClick(main, kInstallerSelectAll);
    SetDlgItemTextW(main, kInstallerTarget, target_.c_str());
    test_driver::mouseClick(main, kInstallerExecute);
    HWND done = placer.waitForWindow(
        kTimeoutMs, [](HWND w) { return holdsText(w, L"インストールは正常に終了しました。"); });
    ASSERT_NE(done, nullptr) << "the install did not finish";
    test_driver::clickButton(done, IDCANCEL);
    ASSERT_TRUE(test_driver::waitUntil(kTimeoutMs, [&] { return IsWindowEnabled(main) != FALSE; }));
    PostMessageW(main, WM_COMMAND, IDCANCEL, 0);
    DWORD exitCode = 99;
    ASSERT_TRUE(placer.waitForExit(kTimeoutMs, &exitCode));
    for (const AppInfo* title : titleCatalogue()) ASSERT_TRUE(title->isInstalled());
  }

  // Confirms the folder list, then answers the final message; returns the list's text.
  std::wstring confirmAndFinish(const wchar_t* step) {
    // The launcher has a control with the same id: the caption tells them apart.
    HWND confirm = waitForAnyWindow(kTimeoutMs, [](HWND w) {
      return captioned(w, kInstallerCaption) && GetDlgItem(w, kConfirmText) != nullptr;
    });
    EXPECT_NE(confirm, nullptr) << "no confirmation";
    if (confirm == nullptr) return L"";
    const std::wstring text = test_driver::windowText(GetDlgItem(confirm, kConfirmText));
    screenshot(confirm, step);
    test_driver::mouseClick(confirm, IDOK);
    HWND finished = waitForAnyWindow(kTimeoutMs, [](HWND w) { return holdsText(w, kFinished); });
    EXPECT_NE(finished, nullptr) << "no final message";
    if (finished != nullptr) test_driver::mouseClick(finished, IDCANCEL);
    return text;
  }

  void screenshot(HWND window, const wchar_t* step) {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = test->name();
    const std::wstring path = buildFolder() + L"e2e-screens\\" +
                              std::wstring(name.begin(), name.end()) + L"-" + step + L".png";
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(300);
    EXPECT_TRUE(test_driver::saveScreenshot(window, path));
  }

  std::wstring titleFolder(int position) const {
    return target_ + L"\\" + wide(titleAt(position).recordId());
  }

  // Nothing of the title is left: files, Start-menu folder, uninstall entry, settings, list.
  void expectGone(int position) {
    const AppBase& title = titleAt(position);
    SCOPED_TRACE(title.recordId().toUtf8());
    EXPECT_FALSE(exists(titleFolder(position)));
    EXPECT_FALSE(exists(startMenuRoot_ + L"\\" + wide(title.displayName())));
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(title.uninstallKeyPath()).c_str(), 0,
                            KEY_READ | KEY_WOW64_32KEY, &key),
              ERROR_SUCCESS);
    if (key != nullptr) RegCloseKey(key);
    EXPECT_FALSE(title.isRegistered());
    EXPECT_FALSE(installed_packages::contains(title.recordId()));
  }

  std::wstring edition_, target_, startMenuRoot_;
};

TEST_F(RemoverJourney, LauncherButtonRemovesEveryTitleThenAShortcutRemovesOne) {
  ASSERT_NO_FATAL_FAILURE(installAll());

  // From the launcher's uninstall button: the launch stage restarts its copy, the list opens.
  RunningProgram launcher(edition_ + L"\\setup.exe", L"", buildFolder());
  HWND menu =
      launcher.waitForWindow(kTimeoutMs, [](HWND w) { return captioned(w, kLauncherCaption); });
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(test_driver::waitUntil(
      kTimeoutMs, [&] { return test_driver::isControlEnabled(menu, kUninstall); }));
  Sleep(500);  // the menu painted once, so the click lands on the button
  test_driver::mouseClick(menu, kUninstall);
  HWND list = waitForAnyWindow(kTimeoutMs, [](HWND w) {
    return captioned(w, kUninstallerCaption) && GetDlgItem(w, kExecute) != nullptr;
  });
  ASSERT_NE(list, nullptr) << "the uninstaller's list did not open";
  screenshot(list, L"list");
  test_driver::mouseClick(list, kSelectAll);
  test_driver::mouseClick(list, kExecute);
  const std::wstring text = confirmAndFinish(L"confirm-all");
  for (int i = 0; i < titleCatalogue().count(); ++i) {
    EXPECT_NE(text.find(titleFolder(i) + L"\r\n"), std::wstring::npos) << i;
  }
  EXPECT_NE(text.find(L"よろしいですか？\r\n"), std::wstring::npos);
  ASSERT_TRUE(test_driver::waitUntil(kTimeoutMs, [&] {
    return !IsWindowEnabled(GetDlgItem(list, kExecute)) && IsWindowEnabled(list);
  }));
  screenshot(list, L"list-after");
  PostMessageW(list, WM_CLOSE, 0, 0);
  EXPECT_TRUE(test_driver::waitUntil(kTimeoutMs, [&] { return !IsWindow(list); }));

  for (int i = 0; i < titleCatalogue().count(); ++i) expectGone(i);
  EXPECT_FALSE(exists(startMenuRoot_));
  // The launcher follows: every picture disabled.
  EXPECT_TRUE(test_driver::waitUntil(kTimeoutMs, [&] {
    for (const AppInfo* title : titleCatalogue()) {
      if (test_driver::isControlEnabled(menu, title->controlId())) return false;
    }
    return true;
  }));
  PostMessageW(menu, WM_CLOSE, 0, 0);

  // Install again, and remove one title through its own uninstall shortcut.
  ASSERT_NO_FATAL_FAILURE(installAll());
  const AppBase& one = titleAt(2);
  platform::Shell::Shortcut shortcut;
  ASSERT_TRUE(platform::shell().initializeCom());
  ASSERT_TRUE(platform::shell().readShortcut(
      DualString(reinterpret_cast<const char16_t*>(startMenuRoot_.c_str())) + DualString(u"\\") +
          one.displayName() + DualString(u"\\") + one.displayName() +
          DualString(u" アンインストール.lnk"),
      &shortcut));
  EXPECT_EQ(shortcut.arguments.toUtf8(), one.recordId().toUtf8());
  RunningProgram fromShortcut(wide(shortcut.target), wide(shortcut.arguments));
  DWORD exitCode = 99;
  ASSERT_TRUE(fromShortcut.waitForExit(kTimeoutMs, &exitCode));
  EXPECT_EQ(exitCode, 0u);
  HWND single = waitForAnyWindow(kTimeoutMs, [](HWND w) {
    return captioned(w, kUninstallerCaption) && GetDlgItem(w, kExecuteSingle) != nullptr;
  });
  ASSERT_NE(single, nullptr) << "template 131 did not open";
  EXPECT_EQ(test_driver::windowText(GetDlgItem(single, 1032)),
            wide(one.displayName()) + L" をアンインストールします。");
  screenshot(single, L"single");
  DWORD workingId = 0;
  GetWindowThreadProcessId(single, &workingId);
  HANDLE working = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, workingId);
  test_driver::mouseClick(single, kExecuteSingle);
  const std::wstring singleText = confirmAndFinish(L"confirm-one");
  EXPECT_EQ(singleText.find(titleFolder(2) + L"\r\n"), singleText.find(L"\r\n") + 2);
  ASSERT_NE(working, nullptr);
  EXPECT_EQ(WaitForSingleObject(working, kTimeoutMs), WAIT_OBJECT_0) << "the process goes on";
  DWORD workingExit = 99;
  GetExitCodeProcess(working, &workingExit);
  CloseHandle(working);
  EXPECT_EQ(workingExit, 0u);

  expectGone(2);
  for (int i = 0; i < titleCatalogue().count(); ++i) {
    if (i == 2) continue;
    EXPECT_TRUE(titleAt(i).isInstalled()) << i;
    EXPECT_TRUE(exists(titleFolder(i))) << i;
  }
  EXPECT_TRUE(exists(startMenuRoot_));
}

// The roads that used to leave a title's folder behind: a file of the title held open by another
// program, a program file deleted before the removal, and the title's own remover.exe started
// from inside its folder. After each, nothing of the title is left but what the system deletes
// at restart. A held file is not a running title: nothing asks about it.
TEST_F(RemoverJourney, HeldFilesAMissingProgramAndAStartFromInsideLeaveNothing) {
  ASSERT_NO_FATAL_FAILURE(installAll());

  // A double-click on remover.exe in the title's folder: Explorer starts it there.
  const std::wstring inside = titleFolder(2);
  RunningProgram fromInside(inside + L"\\remover.exe", L"", inside);
  DWORD exitCode = 99;
  ASSERT_TRUE(fromInside.waitForExit(kTimeoutMs, &exitCode));
  HWND single = waitForAnyWindow(kTimeoutMs, [](HWND w) {
    return captioned(w, kUninstallerCaption) && GetDlgItem(w, kExecuteSingle) != nullptr;
  });
  ASSERT_NE(single, nullptr) << "template 131 did not open";
  test_driver::mouseClick(single, kExecuteSingle);
  confirmAndFinish(L"confirm-from-inside");
  EXPECT_TRUE(test_driver::waitUntil(kTimeoutMs, [&] { return !IsWindow(single); }));
  expectGone(2);

  // Title 0's program held open by another program (a virus scanner reading it, say), without
  // sharing it for deletion; title 1's program file gone before the removal.
  const std::wstring heldProgram = wide(titleAt(0).programPath());
  platform::win32::ScopedHandle held(CreateFileW(heldProgram.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                 nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held.valid());
  ASSERT_TRUE(DeleteFileW(wide(titleAt(1).programPath()).c_str()));

  RunningProgram list(edition_ + L"\\remover.exe", L"", buildFolder());
  ASSERT_TRUE(list.waitForExit(kTimeoutMs, &exitCode));
  HWND window = waitForAnyWindow(kTimeoutMs, [](HWND w) {
    return captioned(w, kUninstallerCaption) && GetDlgItem(w, kExecute) != nullptr;
  });
  ASSERT_NE(window, nullptr) << "the uninstaller's list did not open";
  Sleep(500);
  test_driver::mouseClick(window, titleAt(0).controlId());
  test_driver::mouseClick(window, titleAt(1).controlId());
  test_driver::mouseClick(window, kExecute);
  HWND confirm = waitForAnyWindow(kTimeoutMs, [](HWND w) {
    return captioned(w, kInstallerCaption) && GetDlgItem(w, kConfirmText) != nullptr;
  });
  ASSERT_NE(confirm, nullptr) << "no confirmation";
  const std::wstring text = test_driver::windowText(GetDlgItem(confirm, kConfirmText));
  EXPECT_NE(text.find(titleFolder(1) + L"\r\n"), std::wstring::npos) << "the folder was not found";
  test_driver::mouseClick(confirm, IDOK);
  HWND finished = waitForAnyWindow(kTimeoutMs, [](HWND w) {
    return holdsText(w, kFinishedAtRestart) || holdsText(w, kTitleRunning);
  });
  ASSERT_NE(finished, nullptr) << "no message that a restart completes the removal";
  ASSERT_FALSE(holdsText(finished, kTitleRunning)) << "a held file was taken for a running title";
  screenshot(finished, L"finished-at-restart");
  test_driver::mouseClick(finished, IDCANCEL);
  // Closing the list is ignored while the run goes on, which it does until the message is gone.
  ASSERT_TRUE(test_driver::waitUntil(kTimeoutMs, [&] { return !IsWindow(finished); }));
  ASSERT_TRUE(test_driver::waitUntil(kTimeoutMs, [&] { return IsWindowEnabled(window) != FALSE; }));
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(test_driver::waitUntil(kTimeoutMs, [&] { return !IsWindow(window); }));

  expectGone(1);
  // Of title 0, the held program and the folder that holds it, each to go at restart.
  const std::vector<std::wstring> later = test_driver::deletionsAtRestart();
  auto scheduled = [&](const std::wstring& path) {
    return std::any_of(later.begin(), later.end(), [&](const std::wstring& entry) {
      return _wcsicmp(entry.c_str(), path.c_str()) == 0;
    });
  };
  EXPECT_TRUE(exists(heldProgram));
  EXPECT_TRUE(scheduled(heldProgram));
  EXPECT_TRUE(scheduled(titleFolder(0)));
  std::vector<std::wstring> left;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((titleFolder(0) + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name != L"." && name != L"..") left.push_back(titleFolder(0) + L"\\" + name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  EXPECT_EQ(left, std::vector<std::wstring>{heldProgram});
  EXPECT_FALSE(titleAt(0).isRegistered());
  EXPECT_FALSE(installed_packages::contains(titleAt(0).recordId()));
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(titleAt(0).uninstallKeyPath()).c_str(), 0,
                          KEY_READ | KEY_WOW64_32KEY, &key),
            ERROR_SUCCESS);
  if (key != nullptr) RegCloseKey(key);
}

// A title's program started from its Start-menu shortcut, as a user starts it, runs while the
// title is to be removed. Unattended, the uninstaller reports it running (exit code 2, the
// program named in the log) and deletes nothing of it. In the window, the question names the
// program; "再試行" while it runs asks again; once the program is closed, "再試行" removes the
// title. The other title stays throughout.
TEST_F(RemoverJourney, ARunningTitleIsNamedAndNothingOfItIsDeletedWhileItRuns) {
  {
    RunningProgram placer(edition_ + L"\\placer.exe",
                          L"\"" + edition_ + L"\\setup.exe\" /silent /dir=" + target_ +
                              L" /titles=" + wide(titleAt(1).recordId()) + L"," +
                              wide(titleAt(2).recordId()),
                          buildFolder());
    DWORD code = 99;
    ASSERT_TRUE(placer.waitForExit(3 * kTimeoutMs, &code));
    ASSERT_EQ(code, 0u);
  }
  const AppBase& game = titleAt(1);
  const std::wstring program = wide(game.programPath());
  const std::wstring startMenu = startMenuRoot_ + L"\\" + wide(game.displayName());
  const std::wstring shortcut = startMenu + L"\\" + wide(game.displayName()) + L" 実行.lnk";
  ASSERT_GT(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", shortcut.c_str(), nullptr,
                                                    nullptr, SW_SHOWNORMAL)),
            32)
      << "the title's shortcut did not start";
  const std::wstring gameCaption = wide(game.displayName());
  HWND gameWindow =
      waitForAnyWindow(kTimeoutMs, [&](HWND w) { return captioned(w, gameCaption.c_str()); });
  ASSERT_NE(gameWindow, nullptr) << "the title's program did not show";
  const auto running = [&] {
    const std::vector<DualString> paths = platform::win32::Win32Process().runningProgramPaths();
    return std::any_of(paths.begin(), paths.end(), [&](const DualString& path) {
      return _wcsicmp(wide(path).c_str(), program.c_str()) == 0;
    });
  };
  ASSERT_TRUE(running()) << "the program is not in the system's list";
  // Everything of the title, to compare after the unattended removal.
  const auto tree = [&] {
    std::vector<std::wstring> entries;
    for (const std::wstring& root : {titleFolder(1), startMenu}) {
      std::vector<std::wstring> folders{root};
      while (!folders.empty()) {
        const std::wstring folder = folders.back();
        folders.pop_back();
        entries.push_back(folder);
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) continue;
        do {
          const std::wstring name = data.cFileName;
          if (name == L"." || name == L"..") continue;
          if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            folders.push_back(folder + L"\\" + name);
          } else {
            entries.push_back(folder + L"\\" + name + L" " + std::to_wstring(data.nFileSizeLow));
          }
        } while (FindNextFileW(find, &data));
        FindClose(find);
      }
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  };
  const std::vector<std::wstring> before = tree();

  const std::wstring logPath = buildFolder() + L"e2e-remover-running.log";
  DeleteFileW(logPath.c_str());
  {
    RunningProgram remover(edition_ + L"\\remover.exe",
                           L"/silent /titles=" + wide(game.recordId()) + L" \"/log=" + logPath + L"\"",
                           buildFolder());
    DWORD code = 99;
    ASSERT_TRUE(remover.waitForExit(kTimeoutMs, &code));
    EXPECT_EQ(code, 2u);
  }
  const std::string log = fileText(logPath);
  ASSERT_FALSE(log.empty()) << "no log";
  EXPECT_NE(log.find("\tcheck programs\t" + game.programPath().toUtf8() + "\trunning"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("exit code 2"), std::string::npos) << log;
  EXPECT_EQ(tree(), before);
  EXPECT_TRUE(game.isInstalled());
  EXPECT_TRUE(IsWindow(gameWindow));

  // In the window.
  RunningProgram list(edition_ + L"\\remover.exe", L"", buildFolder());
  DWORD exitCode = 99;
  ASSERT_TRUE(list.waitForExit(kTimeoutMs, &exitCode));
  HWND window = waitForAnyWindow(kTimeoutMs, [](HWND w) {
    return captioned(w, kUninstallerCaption) && GetDlgItem(w, kExecute) != nullptr;
  });
  ASSERT_NE(window, nullptr) << "the uninstaller's list did not open";
  Sleep(500);
  test_driver::mouseClick(window, game.controlId());
  test_driver::mouseClick(window, kExecute);
  HWND confirm = waitForAnyWindow(kTimeoutMs, [](HWND w) {
    return captioned(w, kInstallerCaption) && GetDlgItem(w, kConfirmText) != nullptr;
  });
  ASSERT_NE(confirm, nullptr) << "no confirmation";
  test_driver::mouseClick(confirm, IDOK);
  const auto question = [] {
    return waitForAnyWindow(kTimeoutMs, [](HWND w) { return holdsText(w, kTitleRunning); });
  };
  HWND asked = question();
  ASSERT_NE(asked, nullptr) << "no question about the running title";
  EXPECT_EQ(test_driver::windowText(asked), kInstallerCaption);
  EXPECT_EQ(test_driver::windowText(GetDlgItem(asked, kRunningPrograms)), program);
  screenshot(asked, L"title-running");
  test_driver::mouseClick(asked, kRetry);
  ASSERT_TRUE(test_driver::waitUntil(kTimeoutMs, [&] { return !IsWindow(asked); }));
  asked = question();
  ASSERT_NE(asked, nullptr) << "retry while the program runs did not ask again";
  EXPECT_EQ(tree(), before);
  PostMessageW(gameWindow, WM_CLOSE, 0, 0);
  ASSERT_TRUE(test_driver::waitUntil(kTimeoutMs, [&] { return !running(); }));
  test_driver::mouseClick(asked, kRetry);
  HWND finished = waitForAnyWindow(kTimeoutMs, [](HWND w) { return holdsText(w, kFinished); });
  ASSERT_NE(finished, nullptr) << "no final message";
  test_driver::mouseClick(finished, IDCANCEL);
  ASSERT_TRUE(test_driver::waitUntil(kTimeoutMs, [&] { return IsWindowEnabled(window) != FALSE; }));
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(test_driver::waitUntil(kTimeoutMs, [&] { return !IsWindow(window); }));
  expectGone(1);
  EXPECT_TRUE(titleAt(2).isInstalled());
  EXPECT_TRUE(exists(titleFolder(2)));
}

// Runs ended abruptly at a chosen moment, without their rollback, as a power loss leaves them.
class Interrupted : public RemoverJourney {
 protected:
  // The installer's arguments for an unattended install of the titles into the test's folder.
  std::wstring installArguments(const std::vector<int>& positions) const {
    std::wstring ids;
    for (int position : positions) {
      ids += (ids.empty() ? L"" : L",") + wide(titleAt(position).recordId());
    }
    return L"\"" + edition_ + L"\\setup.exe\" /silent /dir=" + target_ + L" /titles=" + ids;
  }

  // Answers the message at the next start, then closes the program's window behind it.
  void startAgainAndAnswer(const std::wstring& program, const wchar_t* message, int position,
                           const wchar_t* step) {
    const bool installer = program.find(L"placer.exe") != std::wstring::npos;
    RunningProgram again(edition_ + L"\\" + program,
                         installer ? L"\"" + edition_ + L"\\setup.exe\"" : L"", buildFolder());
    HWND told = waitForAnyWindow(kTimeoutMs, [&](HWND w) { return holdsText(w, message); });
    EXPECT_NE(told, nullptr) << "no message at the start";
    if (told != nullptr) {
      // Under the programs' message caption, not their templates' placeholder.
      EXPECT_EQ(test_driver::windowText(told), kInstallerCaption);
      screenshot(told, step);
      test_driver::mouseClick(told, IDOK);
    }
    // Then the program's own window, with the title offered for installation or not listed.
    HWND main = waitForAnyWindow(kTimeoutMs, [&](HWND w) {
      return installer ? captioned(w, kInstallerCaption) && GetDlgItem(w, kInstallerTarget)
                       : captioned(w, kUninstallerCaption) && GetDlgItem(w, kExecute);
    });
    ASSERT_NE(main, nullptr) << "the program's window did not open";
    if (installer) {
      EXPECT_TRUE(test_driver::isControlEnabled(main, titleAt(position).controlId()))
          << "the title is not offered for installation";
    } else {
      EXPECT_FALSE(test_driver::isControlEnabled(main, titleAt(position).controlId()))
          << "the title is still listed as installed";
    }
    PostMessageW(main, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(test_driver::waitUntil(kTimeoutMs, [&] { return !IsWindow(main); }));
  }
};

TEST_F(Interrupted, AnInstallKilledWhileCopyingOrRegisteringIsUndoneAtTheNextStartOfEither) {
  const int position = 0;
  const std::wstring folder = titleFolder(position);
  struct Case {
    const wchar_t* name;
    bool whileRegistering;
    const wchar_t* startedAgain;
  };
  const Case cases[] = {
      {L"copy-placer", false, L"placer.exe"},
      {L"copy-remover", false, L"remover.exe"},
      {L"registration-placer", true, L"placer.exe"},
      {L"registration-remover", true, L"remover.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
    RunningProgram placer(edition_ + L"\\placer.exe", installArguments({position}), buildFolder());
    const bool killed = test_driver::killWhen(placer.id(), kTimeoutMs, [&] {
      const std::vector<std::string> records = journalRecords(kInstallJournal);
      if (c.whileRegistering) return holdsRecord(records, 'R') && titleAt(position).isRegistered();
      // A data file of the title begun, the registration not.
      return holdsRecord(records, 'F') && !holdsRecord(records, 'R') && entriesIn(folder) > 0;
    });
    ASSERT_TRUE(killed) << "the install ended before the moment came";
    // What the killed run left: the journal, files of the title, maybe its settings.
    EXPECT_FALSE(journalRecords(kInstallJournal).empty());
    EXPECT_TRUE(exists(folder));
    EXPECT_EQ(titleAt(position).isRegistered(), c.whileRegistering);

    startAgainAndAnswer(c.startedAgain, kInstallUndone, position,
                        (std::wstring(L"install-undone-") + c.name).c_str());
    expectGone(position);
    EXPECT_FALSE(exists(journalPath(kInstallJournal)));
  }
}

TEST_F(Interrupted, ARemovalKilledMidwayIsFinishedAtTheNextStartOfTheUninstaller) {
  {
    RunningProgram placer(edition_ + L"\\placer.exe", installArguments({0, 3}), buildFolder());
    DWORD code = 99;
    ASSERT_TRUE(placer.waitForExit(3 * kTimeoutMs, &code));
    ASSERT_EQ(code, 0u);
  }
  // Saved games the title made: enough files that the deletion, file by file through its
  // folder's handle, takes a while.
  const std::wstring saves = titleFolder(0) + L"\\save";
  const int kSaves = 1500;
  ASSERT_TRUE(CreateDirectoryW(saves.c_str(), nullptr));
  for (int i = 0; i < kSaves; ++i) {
    platform::win32::ScopedHandle file(
        CreateFileW((saves + L"\\slot" + std::to_wstring(i) + L".sav").c_str(), GENERIC_WRITE, 0,
                    nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(file.valid());
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), "progress", 8, &written, nullptr));
  }

  RunningProgram remover(
      edition_ + L"\\remover.exe",
      L"/silent /titles=" + wide(titleAt(0).recordId()) + L"," + wide(titleAt(3).recordId()),
      buildFolder());
  // The launch stage waits for its temporary copy, which does the work.
  DWORD copy = 0;
  ASSERT_TRUE(test_driver::waitUntil(
      kTimeoutMs, [&] { return (copy = test_driver::childProcessOf(remover.id())) != 0; }));
  const bool killed = test_driver::killWhen(copy, 3 * kTimeoutMs, [&] {
    const int left = entriesIn(saves);
    return !journalRecords(kRemovalJournal).empty() && left > 0 && left < kSaves;
  });
  ASSERT_TRUE(killed) << "the removal ended before the moment came";
  DWORD code = 0;
  ASSERT_TRUE(remover.waitForExit(kTimeoutMs, &code));
  EXPECT_NE(code, 0u);
  // Half a title on disk, both still registered.
  EXPECT_TRUE(exists(saves));
  EXPECT_TRUE(titleAt(0).isRegistered());
  EXPECT_TRUE(titleAt(3).isInstalled());

  startAgainAndAnswer(L"remover.exe", kRemovalFinished, 0, L"removal-finished");
  expectGone(0);
  expectGone(3);
  EXPECT_FALSE(exists(startMenuRoot_));
  EXPECT_FALSE(exists(journalPath(kRemovalJournal)));
}

// What an account without administrator rights could plant before the elevated programs run:
// another program's folder, to be kept whole, and the moves aimed at it.
class PlantedPlaces : public RemoverJourney {
 protected:
  void SetUp() override {
    RemoverJourney::SetUp();
    victim_ = L"C:\\PackVictimE2E";
    planted_ = L"C:\\PackPlantedE2E";
    removePlanted();
    ASSERT_TRUE(CreateDirectoryW(victim_.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((victim_ + L"\\sub").c_str(), nullptr));
    for (const wchar_t* file : {L"\\keep.txt", L"\\sub\\deep.txt"}) {
      platform::win32::ScopedHandle made(CreateFileW((victim_ + file).c_str(), GENERIC_WRITE, 0,
                                                     nullptr, CREATE_NEW, 0, nullptr));
      DWORD written = 0;
      ASSERT_TRUE(made.valid() && WriteFile(made.get(), "victim", 6, &written, nullptr));
    }
    ASSERT_TRUE(CreateDirectoryW(planted_.c_str(), nullptr));
  }
  void TearDown() override {
    removePlanted();
    RemoverJourney::TearDown();
  }

  // The other program's files, still there with their bytes.
  void expectVictimWhole() {
    for (const wchar_t* file : {L"\\keep.txt", L"\\sub\\deep.txt"}) {
      EXPECT_EQ(fileText(victim_ + file), "victim") << "deleted or changed: " << file;
    }
  }

  // Writes a journal of the test's into `folder`.
  static void plantJournal(const std::wstring& folder, const wchar_t* name, const std::string& text) {
    platform::win32::ScopedHandle file(CreateFileW((folder + L"\\" + name).c_str(), GENERIC_WRITE,
                                                   0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    ASSERT_TRUE(file.valid() && WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()),
                                          &written, nullptr));
  }

  // Runs a program of the edition to its end; its exit code.
  DWORD runToEnd(const wchar_t* program, const std::wstring& arguments) {
    RunningProgram run(edition_ + L"\\" + program, arguments, buildFolder());
    DWORD code = 99;
    EXPECT_TRUE(run.waitForExit(3 * kTimeoutMs, &code));
    return code;
  }

  std::wstring packFolder() const {
    const std::wstring journal = journalPath(kInstallJournal);
    return journal.substr(0, journal.rfind(L'\\'));
  }

  std::wstring victim_, planted_;

 private:
  void removePlanted() {
    // Links first, as links: what they lead to is the victim.
    for (const std::wstring& link : {planted_ + L"\\rapto_hoshioka", packFolder()}) {
      const DWORD attributes = GetFileAttributesW(link.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        removeLink(link);
      }
    }
    test_driver::deleteTree(planted_);
    test_driver::deleteTree(victim_);
  }
};

// Before the first install another program made the pack's folder (Wine keeps one account, so
// there it counts as the administrators' own) and put an install journal in it whose title
// folder is a link to another program's folder: the installer's and the uninstaller's next
// starts delete nothing there. The pack's folder itself a link to a folder of journals: it is
// never read through (Windows removes the link; Wine, which cannot remove its links, leaves it
// and the run ends without a journal).
TEST_F(PlantedPlaces, AJournalWhoseTitleFolderLinksElsewhereDeletesNothingThere) {
  test_driver::deleteTree(packFolder());
  ASSERT_TRUE(CreateDirectoryW(packFolder().c_str(), nullptr));
  ASSERT_TRUE(makeJunction(planted_ + L"\\rapto_hoshioka", victim_));
  std::string dir(planted_.begin(), planted_.end());
  dir += "\\rapto_hoshioka";
  plantJournal(packFolder(), kInstallJournal,
               "T\trapto_hoshioka\t" + dir + "\nD\t" + dir + "\\sub\nF\t" + dir +
                   "\\keep.txt\nF\t" + dir + "\\sub\\deep.txt\nR\n");
  const std::wstring log = buildFolder() + L"e2e-planted-journal.log";
  DeleteFileW(log.c_str());
  EXPECT_EQ(runToEnd(L"placer.exe", L"\"" + edition_ + L"\\setup.exe\" /silent /dir=" + target_ +
                                        L" /titles=" + wide(titleAt(1).recordId()) + L" \"/log=" +
                                        log + L"\""),
            0u);
  expectVictimWhole();
  EXPECT_TRUE(titleAt(1).isInstalled());
  EXPECT_FALSE(exists(journalPath(kInstallJournal)));

  plantJournal(packFolder(), kInstallJournal, "T\trapto_hoshioka\t" + dir + "\nF\t" + dir + "\\keep.txt\n");
  plantJournal(packFolder(), kRemovalJournal, "T\trapto_hoshioka\nD\t" + dir + "\nB\n");
  EXPECT_EQ(runToEnd(L"remover.exe", L"/silent /titles=" + wide(titleAt(1).recordId())), 0u);
  expectVictimWhole();
  expectGone(1);
}

TEST_F(PlantedPlaces, ThePacksFolderALinkToAFolderOfJournalsIsNeverReadThrough) {
  installAll();
  test_driver::deleteTree(packFolder());
  std::string title(target_.begin(), target_.end());
  title += "\\" + titleAt(2).recordId().toUtf8();
  plantJournal(planted_, kInstallJournal,
               "T\t" + titleAt(2).recordId().toUtf8() + "\t" + title + "\nF\t" +
                   titleAt(2).programPath().toUtf8() + "\nR\n");
  plantJournal(planted_, kRemovalJournal,
               "T\t" + titleAt(2).recordId().toUtf8() + "\nD\t" + title + "\nB\n");
  ASSERT_TRUE(makeJunction(packFolder(), planted_));
  const std::wstring log = buildFolder() + L"e2e-planted-pack-folder.log";
  DeleteFileW(log.c_str());
  const DWORD code = runToEnd(L"remover.exe", L"/silent /titles=" +
                                                  wide(titleAt(0).recordId()) + L" \"/log=" + log +
                                                  L"\"");
  // Neither journal was acted on: the title they name is whole and installed.
  EXPECT_TRUE(titleAt(2).isInstalled());
  EXPECT_TRUE(exists(wide(titleAt(2).programPath())));
  EXPECT_FALSE(fileText(planted_ + L"\\" + kInstallJournal).empty());
  EXPECT_FALSE(fileText(planted_ + L"\\" + kRemovalJournal).empty());
  const DWORD attributes = GetFileAttributesW(packFolder().c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // Wine: the link stays, and the uninstaller does not start its copy there; the log names
    // the place.
    const std::string text = fileText(log);
    EXPECT_NE(text.find("Hoshikage"), std::string::npos) << text;
    EXPECT_NE(code, 0u);
  } else {
    EXPECT_EQ(code, 0u);
    expectGone(0);
  }
}

// The title's install-path setting lives where the user's own programs write (HKCU): with
// ".." in it, the unattended uninstaller with /peruser deletes no folder it leads to.
TEST_F(PlantedPlaces, AnInstallPathWithDotDotMakesTheUninstallerDeleteNothingThere) {
  installAll();
  AppBase& title = titleAt(0);
  const std::wstring escape = L"C:\\..\\..\\..\\..\\..\\..\\..\\..\\PackVictimE2E";
  const std::wstring key = wide(title.registryKey());
  HKEY settings = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_SET_VALUE, &settings),
            ERROR_SUCCESS);
  const LONG set = RegSetValueExW(settings, L"INSTALL_PATH", 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(escape.c_str()),
                                  static_cast<DWORD>((escape.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(settings);
  ASSERT_EQ(set, ERROR_SUCCESS);
  const std::wstring log = buildFolder() + L"e2e-dotdot-peruser.log";
  DeleteFileW(log.c_str());
  runToEnd(L"remover.exe",
           L"/silent /peruser /titles=" + wide(title.recordId()) + L" \"/log=" + log + L"\"");
  expectVictimWhole();
  EXPECT_FALSE(title.isInstalled());
  EXPECT_FALSE(exists(titleFolder(0)));
}

}  // namespace
