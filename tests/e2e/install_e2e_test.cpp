// The installer as a person meets it: the real placer.exe of the x86_64 download edition that
// ./x makes before this tier (build/win64/e2e-install/download), started from the launcher or
// directly, driven with the mouse; then the installed titles' own programs, the registry, the
// shortcuts and the launcher are looked at. Screenshots land in build/win64/e2e-screens.
// Until the uninstaller exists in this build, the edition's remover.exe is a stand-in program.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/active_setup.h"
#include "core/data_volumes.h"
#include "core/registry_values.h"
#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "platform/win32/open_folder.h"
#include "platform/win32/shell.h"
#include "platform/win32/windows_api.h"
#include "tests/support/win32/process_driver.h"
#include "tests/support/win32/restart_deletions.h"
#include "tests/support/win32/screenshot.h"

#include <shlobj.h>

namespace {

using test_driver::RunningProgram;
using test_driver::buildFolder;

const DWORD kTimeoutMs = 60000;
const wchar_t kProduct[] = L"ほしかげ堂スペシャルパック";
const wchar_t kInstallerCaption[] = L"ほしかげ堂スペシャルパック インストール";
const wchar_t kMenuCaption[] = L"ほしかげ堂スペシャルパック セットアップ";
const wchar_t kTarget[] = L"C:\\PackE2E";
const int kLauncherInstall = 1024;
const int kLauncherUninstall = 1025;
const int kExecute = 1030;
const int kTargetBox = 1033;
const int kTotalBar = 1051;
const int kFileBar = 1052;
const int kSelectAll = 1058;
const int kRepairBox = 1061;

std::wstring wide(const DualString& s) { return reinterpret_cast<const wchar_t*>(s.wide()); }

const BrandApp& titleAt(int position) {
  return *static_cast<const BrandApp*>(titleCatalogue().at(position));
}

std::wstring editionFolder() { return buildFolder() + L"e2e-install\\download\\"; }

std::wstring commonPrograms() {
  wchar_t path[MAX_PATH] = L"";
  SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, 0, path);
  return path;
}

// A screenshot's or a log's path in build/win64/e2e-screens, its name after the prefix's tag
// where a second prefix runs the same tests (PACK_E2E_TAG), so that neither overwrites the other.
std::wstring screensFile(const std::wstring& name) {
  wchar_t tag[32] = L"";
  const DWORD length = GetEnvironmentVariableW(L"PACK_E2E_TAG", tag, 32);
  const std::wstring prefix = length > 0 && length < 32 ? std::wstring(tag) + L"-" : L"";
  return buildFolder() + L"e2e-screens\\" + prefix + name;
}

// The texts of the title's own program, started from its folder: it checks every one of its
// data files and shows the install path its settings hold. Empty when its window never came.
std::vector<std::wstring> textsOfTheTitlesProgram(const std::wstring& program,
                                                  const std::wstring& folder,
                                                  const BrandApp& title) {
  RunningProgram game(program, L"", folder);
  HWND window = game.waitForWindow(
      kTimeoutMs, [&](HWND w) { return test_driver::windowText(w) == wide(title.displayName()); });
  return window == nullptr ? std::vector<std::wstring>() : test_driver::childTexts(window);
}

bool holds(const std::vector<std::wstring>& texts, const std::wstring& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

std::wstring uninstallKey(const BrandApp& title) {
  return L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + wide(title.displayName());
}

// A text value below HKLM in the 32-bit view, where the pack's programs write.
std::wstring readValue(const std::wstring& key, const wchar_t* name) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &opened) !=
      ERROR_SUCCESS) {
    return L"<missing>";
  }
  wchar_t text[1024] = L"";
  DWORD size = sizeof text - sizeof(wchar_t);
  DWORD type = 0;
  const LONG result =
      RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(opened);
  return result == ERROR_SUCCESS && type == REG_SZ ? std::wstring(text) : L"<missing>";
}

// A number value below HKLM in the 32-bit view; ~0 when there is none.
DWORD readNumber(const std::wstring& key, const wchar_t* name) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &opened) !=
      ERROR_SUCCESS) {
    return ~0u;
  }
  DWORD number = 0;
  DWORD size = sizeof number;
  DWORD type = 0;
  const LONG result =
      RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size);
  RegCloseKey(opened);
  return result == ERROR_SUCCESS && type == REG_DWORD ? number : ~0u;
}

// Sets a text value below HKLM in the 32-bit view.
void writeValue(const std::wstring& key, const wchar_t* name, const std::wstring& text) {
  HKEY opened = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                          &opened),
            ERROR_SUCCESS);
  RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(opened);
}

// Everything an install leaves: the titles' settings, the pack's list, the uninstall entries,
// the target folder and the Start-menu folder.
void clearInstalls() {
  for (const AppInfo* title : titleCatalogue()) {
    const auto* brand = static_cast<const BrandApp*>(title);
    RegDeleteKeyW(HKEY_CURRENT_USER, (L"Software\\Rapto\\" + wide(brand->keyName())).c_str());
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, uninstallKey(*brand).c_str(), KEY_WOW64_32KEY, 0);
  }
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Hoshikage\\hkset", KEY_WOW64_32KEY, 0);
  test_driver::deleteMachineRecords();
  test_driver::deleteTree(kTarget);
  test_driver::deleteTree(commonPrograms() + L"\\" + kProduct);
}

struct Found {
  HWND window = nullptr;
  std::wstring text;
  bool mainWindow = false;
};

// A visible top-level window with the installer's caption: its main window (it has the
// execute button) or one of its message dialogs.
BOOL CALLBACK collect(HWND window, LPARAM list) {
  if (IsWindowVisible(window) && test_driver::windowText(window) == kInstallerCaption) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  }
  return TRUE;
}

std::vector<HWND> installerWindows() {
  std::vector<HWND> found;
  EnumWindows(collect, reinterpret_cast<LPARAM>(&found));
  return found;
}

HWND waitForInstaller() {
  HWND main = nullptr;
  test_driver::waitUntil(kTimeoutMs, [&] {
    for (HWND w : installerWindows()) {
      if (GetDlgItem(w, kExecute) != nullptr) main = w;
    }
    return main != nullptr;
  });
  return main;
}

// A message dialog of the installer whose text holds `text`.
HWND messageWith(const std::wstring& text) {
  for (HWND w : installerWindows()) {
    if (GetDlgItem(w, kExecute) != nullptr) continue;
    for (const std::wstring& child : test_driver::childTexts(w)) {
      if (child.find(text) != std::wstring::npos) return w;
    }
  }
  return nullptr;
}

// The installer's message holding the text, once it shows; null when none came in time.
HWND waitForMessage(const std::wstring& text) {
  HWND found = nullptr;
  test_driver::waitUntil(kTimeoutMs, [&] { return (found = messageWith(text)) != nullptr; });
  return found;
}

// A log-off as the system brings it to the installer's window: asked for, then done whatever
// the answer (a shutdown that is forced). The window's answer: 0 held it up; -1 when none came.
long long logOff(HWND installer) {
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(installer, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG,
                           kTimeoutMs, &answer)) {
    return -1;
  }
  PostMessageW(installer, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  return static_cast<long long>(answer);
}

int progressOf(HWND dialog, int id) {
  return static_cast<int>(SendDlgItemMessageW(dialog, id, PBM_GETPOS, 0, 0));
}

class InstallE2E : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(GetFileAttributesW((editionFolder() + L"placer.exe").c_str()),
              INVALID_FILE_ATTRIBUTES)
        << "./x makes the edition before this tier";
    // An installer left open by an earlier test would keep a new one from starting.
    for (HWND left : installerWindows()) PostMessageW(left, WM_COMMAND, IDCANCEL, 0);
    test_driver::waitUntil(kTimeoutMs, [] { return installerWindows().empty(); });
    clearInstalls();
  }
  void TearDown() override { clearInstalls(); }

  // A new edition folder beside the test edition, build/win64/e2e-install/<name>\, holding
  // its programs and disc markers and an empty data folder; empty when it cannot be made.
  static std::wstring programsOfTheEdition(const wchar_t* name) {
    const std::wstring edition = buildFolder() + L"e2e-install\\" + name + L"\\";
    test_driver::deleteTree(edition.substr(0, edition.size() - 1));
    CreateDirectoryW(edition.c_str(), nullptr);
    CreateDirectoryW((edition + L"data").c_str(), nullptr);
    for (const wchar_t* file :
         {L"placer.exe", L"remover.exe", L"disc_s1", L"disc_s2", L"disc_s3"}) {
      if (!CopyFileW((editionFolder() + file).c_str(), (edition + file).c_str(), FALSE)) return L"";
    }
    return edition;
  }

  // A copy of the edition's programs, disc markers and `title`'s archive in C:\PackSource\, a
  // folder made with the pack's protected descriptor (only administrators change it, as an
  // edition copied into a protected place); empty when it cannot be made.
  static std::wstring protectedCopyOfTheEdition(const BrandApp& title) {
    const std::wstring folder = L"C:\\PackSource\\";
    test_driver::deleteTree(folder.substr(0, folder.size() - 1));
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, platform::win32::protectedDescriptor(true),
                                      FALSE};
    const bool made = attributes.lpSecurityDescriptor != nullptr &&
                      CreateDirectoryW(folder.c_str(), &attributes);
    LocalFree(attributes.lpSecurityDescriptor);
    if (!made || !CreateDirectoryW((folder + L"data").c_str(), nullptr)) return L"";
    const std::wstring archive = L"data\\" + wide(title.archiveName());
    for (const std::wstring& file :
         {std::wstring(L"placer.exe"), std::wstring(L"remover.exe"), std::wstring(L"disc_s1"),
          std::wstring(L"disc_s2"), std::wstring(L"disc_s3"), archive}) {
      if (!CopyFileW((editionFolder() + file).c_str(), (folder + file).c_str(), FALSE)) return L"";
    }
    return folder;
  }

  void screenshot(HWND window, const wchar_t* step) {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = test->name();
    const std::wstring path =
        screensFile(L"install-" + std::wstring(name.begin(), name.end()) + L"-" + step + L".png");
    EXPECT_TRUE(test_driver::saveScreenshot(window, path)) << "no screenshot " << step;
  }

  // Starts the installer with `arguments`, expects its window in repair with `title` chosen and
  // `other` not (but choosable) and the folder box disabled, starts the repair and answers its
  // closing message; screenshots `shots`-chosen, -done and -after. The program's exit code.
  DWORD repairInTheWindow(const std::wstring& program, const std::wstring& arguments,
                          const BrandApp& title, const BrandApp& other, const std::wstring& shots) {
    RunningProgram window(program, arguments, buildFolder());
    HWND installer = waitForInstaller();
    EXPECT_NE(installer, nullptr);
    if (installer == nullptr) return 99;
    Sleep(500);  // painted once
    screenshot(installer, (shots + L"-chosen").c_str());
    EXPECT_EQ(IsDlgButtonChecked(installer, kRepairBox), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(installer, title.controlId()), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(installer, other.controlId()), BST_UNCHECKED);
    EXPECT_TRUE(test_driver::isControlEnabled(installer, other.controlId()));
    EXPECT_FALSE(test_driver::isControlEnabled(installer, kTargetBox));
    test_driver::mouseClick(installer, kExecute);
    HWND done = waitForMessage(L"修復は正常に終了しました。");
    EXPECT_NE(done, nullptr);
    if (done != nullptr) {
      screenshot(done, (shots + L"-done").c_str());
      test_driver::clickButton(done, IDCANCEL);
      EXPECT_TRUE(test_driver::waitUntil(kTimeoutMs, [&] { return !IsWindow(done); }));
      Sleep(500);  // the window painted again without the message
      screenshot(installer, (shots + L"-after").c_str());
    }
    PostMessageW(installer, WM_COMMAND, IDCANCEL, 0);
    DWORD code = 99;
    EXPECT_TRUE(window.waitForExit(kTimeoutMs, &code, [] {}));
    return code;
  }

  // Ticks the given titles (all with "全て選択" when empty), types the target and presses
  // "実行"; waits for the dialog with `endText`, photographs the run on the way.
  HWND runUntil(HWND installer, const std::vector<int>& positions, const std::wstring& endText,
                bool* barsMoved = nullptr) {
    if (positions.empty()) {
      test_driver::mouseClick(installer, kSelectAll);
    } else {
      for (int position : positions)
        test_driver::mouseClick(installer, titleAt(position).controlId());
    }
    SetDlgItemTextW(installer, kTargetBox, kTarget);
    screenshot(installer, L"ticked");
    test_driver::mouseClick(installer, kExecute);
    const DWORD started = GetTickCount();
    HWND done = nullptr;
    bool totalMoved = false;
    bool fileMoved = false;
    bool photographed = false;
    test_driver::waitUntil(kTimeoutMs, [&] {
      totalMoved = totalMoved || progressOf(installer, kTotalBar) > 0;
      fileMoved = fileMoved || progressOf(installer, kFileBar) > 0;
      if (!photographed && progressOf(installer, kTotalBar) > 0 &&
          progressOf(installer, kFileBar) > 0) {
        photographed = true;
        screenshot(installer, L"running");
      }
      done = messageWith(endText);
      return done != nullptr;
    });
    if (barsMoved != nullptr) *barsMoved = totalMoved && fileMoved;
    std::printf("the run took %lu ms until its dialog\n",
                static_cast<unsigned long>(GetTickCount() - started));
    EXPECT_NE(done, nullptr) << "no dialog saying what was expected";
    return done;
  }
};

TEST_F(InstallE2E, FromTheLauncherAllTitlesInstallAndTheirProgramsFindEveryFile) {
  RunningProgram launcher(editionFolder() + L"setup.exe", L"", buildFolder());
  HWND menu = launcher.waitForWindow(
      kTimeoutMs, [](HWND w) { return test_driver::windowText(w) == kMenuCaption; });
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(test_driver::waitUntil(
      kTimeoutMs, [&] { return test_driver::isControlEnabled(menu, kLauncherInstall); }));
  Sleep(500);  // the menu painted once, so the click lands on the button
  test_driver::mouseClick(menu, kLauncherInstall);
  HWND installer = waitForInstaller();
  if (installer == nullptr) screenshot(GetDesktopWindow(), L"no-installer");
  ASSERT_NE(installer, nullptr) << "the launcher did not start the installer";
  screenshot(installer, L"window");

  bool barsMoved = false;
  HWND done = runUntil(installer, {}, L"インストールは正常に終了しました。", &barsMoved);
  ASSERT_NE(done, nullptr);
  screenshot(done, L"172");
  EXPECT_TRUE(barsMoved) << "the overall and the file bar should both have moved";
  test_driver::clickButton(done, 2);

  platform::win32::Win32Shell shell;
  shell.initializeCom();
  for (int i = 0; i < titleCatalogue().count(); ++i) {
    const BrandApp& title = titleAt(i);
    SCOPED_TRACE(title.recordId().toUtf8());
    const std::wstring folder = std::wstring(kTarget) + L"\\" + wide(title.recordId());
    // The entry and the shortcut start the copy in the pack's own folder, out of other
    // accounts' reach; the title's folder holds its own copy too.
    const std::wstring remover = test_driver::packUninstallerCopy(wide(title.recordId()));
    EXPECT_EQ(readValue(uninstallKey(title), L"DisplayName"),
              std::wstring(kProduct) + L" " + wide(title.displayName()));
    EXPECT_EQ(readValue(uninstallKey(title), L"UninstallString"), remover);
    EXPECT_NE(GetFileAttributesW(remover.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW((folder + L"\\remover.exe").c_str()), INVALID_FILE_ATTRIBUTES);

    const std::wstring links = commonPrograms() + L"\\" + kProduct + L"\\" +
                               wide(title.displayName()) + L"\\" + wide(title.displayName());
    const std::wstring program = folder + L"\\" + wide(title.auxName());
    platform::Shell::Shortcut start, uninstall;
    ASSERT_TRUE(
        shell.readShortcut(platform::win32::fromWide((links + L" 実行.lnk").c_str()), &start));
    EXPECT_EQ(wide(start.target), program);
    ASSERT_TRUE(shell.readShortcut(
        platform::win32::fromWide((links + L" アンインストール.lnk").c_str()), &uninstall));
    EXPECT_EQ(wide(uninstall.target), remover);
    EXPECT_EQ(uninstall.arguments, title.recordId());

    // The title's own program finds its settings and every data file.
    const auto texts = textsOfTheTitlesProgram(program, folder, title);
    EXPECT_TRUE(holds(texts, L"すべてのデータファイルが正常です。"));
    EXPECT_TRUE(holds(texts, L"INSTALL_PATH = " + folder + L"\\"));
  }

  // Escape ends the idle installer.
  PostMessageW(installer, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(test_driver::waitUntil(kTimeoutMs, [&] { return !IsWindow(installer); }));

  // The launcher follows: all seven pictures and the uninstall button are enabled.
  EXPECT_TRUE(test_driver::waitUntil(10000, [&] {
    for (int i = 0; i < titleCatalogue().count(); ++i) {
      if (!test_driver::isControlEnabled(menu, titleAt(i).controlId())) return false;
    }
    return test_driver::isControlEnabled(menu, kLauncherUninstall);
  }));
  SetForegroundWindow(menu);
  Sleep(500);
  screenshot(menu, L"launcher-after");
}

// The installer started on its own, as the launcher starts it, on one title.
class InstallerFailure : public InstallE2E {
 protected:
  std::unique_ptr<RunningProgram> startInstaller(const std::wstring& edition) {
    auto placer = std::make_unique<RunningProgram>(edition + L"placer.exe", edition + L"setup.exe",
                                                   buildFolder());
    EXPECT_TRUE(placer->started());
    return placer;
  }
};

TEST_F(InstallerFailure, ADamagedArchiveShows187AndLeavesNothingOfTheTitle) {
  // A copy of the edition whose first title's archive has a byte changed in its data.
  const std::wstring edition = programsOfTheEdition(L"damaged");
  ASSERT_FALSE(edition.empty());
  const std::wstring archive = L"data\\" + wide(titleAt(0).archiveName());
  {
    std::ifstream in((editionFolder() + archive).c_str(), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    bytes[bytes.size() / 2] ^= 0x55;
    std::ofstream((edition + archive).c_str(), std::ios::binary) << bytes;
  }
  auto placer = startInstaller(edition);
  HWND installer = waitForInstaller();
  ASSERT_NE(installer, nullptr);
  HWND message =
      runUntil(installer, {0}, L"インストール元のファイルが壊れている可能性があります。");
  ASSERT_NE(message, nullptr);
  screenshot(message, L"187");
  test_driver::clickButton(message, 1);
  EXPECT_EQ(
      GetFileAttributesW((std::wstring(kTarget) + L"\\" + wide(titleAt(0).recordId())).c_str()),
      INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(readValue(uninstallKey(titleAt(0)), L"DisplayName"), L"<missing>");
  test_driver::deleteTree(edition.substr(0, edition.size() - 1));
}

// While the failure's message shows, the run has ended: a log-off is not held up, and the
// session's end ends the installer with the run's own code (1), the title rolled back already.
TEST_F(InstallerFailure, AFileThatCannotBeWrittenShows184AndALogOffThereEndsTheInstallerWith1) {
  // The title's program name is taken by a folder: the installer cannot open it for writing.
  // (A read-only file would do on Windows; Wine running as root writes read-only files.)
  const std::wstring folder = std::wstring(kTarget) + L"\\" + wide(titleAt(0).recordId());
  CreateDirectoryW(kTarget, nullptr);
  CreateDirectoryW(folder.c_str(), nullptr);
  CreateDirectoryW((folder + L"\\" + wide(titleAt(0).auxName())).c_str(), nullptr);
  auto placer = startInstaller(editionFolder());
  HWND installer = waitForInstaller();
  ASSERT_NE(installer, nullptr);
  HWND question = runUntil(installer, {0}, L"すでに同名のディレクトリがあります。");
  ASSERT_NE(question, nullptr);
  screenshot(question, L"182");
  test_driver::clickButton(question, 1);  // "このままインストール"
  HWND failed = waitForMessage(L"ハードディスクへのファイルの書き込みに失敗しました。");
  ASSERT_NE(failed, nullptr);
  screenshot(failed, L"184");
  EXPECT_EQ(logOff(installer), 1);
  DWORD code = 99;
  ASSERT_TRUE(placer->waitForExit(kTimeoutMs, &code));
  EXPECT_EQ(code, 1u);
  // The folder from before stays; nothing the run wrote does.
  EXPECT_NE(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW((folder + L"\\remover.exe").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(readValue(uninstallKey(titleAt(0)), L"DisplayName"), L"<missing>");
}

// A member of a ZIP archive that holds data, from its local header: its name, its size and
// where the middle of its packed data lies in the archive.
struct MemberWithData {
  std::string name;
  size_t size;
  size_t middle;
};

// The members with data of an archive's bytes, in archive order.
std::vector<MemberWithData> membersWithData(const std::string& bytes) {
  const auto u16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  std::vector<MemberWithData> members;
  size_t at = 0;
  while (at + 30 <= bytes.size() && bytes.compare(at, 4, "PK\x03\x04") == 0) {
    const size_t packed = u16(at + 18) | u16(at + 20) << 16;
    const size_t name = u16(at + 26);
    const size_t data = at + 30 + name + u16(at + 28);
    if (packed > 0) {
      members.push_back({bytes.substr(at + 30, name), u16(at + 22) | u16(at + 24) << 16,
                         data + packed / 2});
    }
    at = data + packed;
  }
  return members;
}

// Every file below a folder with its bytes, by its path below the folder.
std::map<std::wstring, std::string> filesBelow(const std::wstring& folder) {
  std::map<std::wstring, std::string> files;
  std::vector<std::wstring> pending = {L""};
  while (!pending.empty()) {
    const std::wstring below = pending.back();
    pending.pop_back();
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\" + below + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) continue;
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        files[below + name + L"\\"] = "<folder>";
        pending.push_back(below + name + L"\\");
        continue;
      }
      std::ifstream in((folder + L"\\" + below + name).c_str(), std::ios::binary);
      files[below + name] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  return files;
}

// Installed into a folder from before ("このままインストール") that holds an older, longer copy
// of one of the title's files and a saved game, while a later member of its archive is damaged
// (187): the rollback puts the older copy back, and the folder is as it was, byte for byte.
TEST_F(InstallerFailure, AFolderFromBeforeIsAsItWasWhenALaterMemberIsDamaged) {
  const std::wstring edition = programsOfTheEdition(L"damaged-later");
  ASSERT_FALSE(edition.empty());
  const std::wstring archive = L"data\\" + wide(titleAt(0).archiveName());
  // The members with data, by name (the order they are written in); the last is damaged.
  std::map<std::string, MemberWithData> members;
  {
    std::ifstream in((editionFolder() + archive).c_str(), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const MemberWithData& member : membersWithData(bytes)) members[member.name] = member;
    ASSERT_GE(members.size(), 2u) << "too few members with data";
    bytes[members.rbegin()->second.middle] ^= 0x55;
    std::ofstream((edition + archive).c_str(), std::ios::binary) << bytes;
  }
  const std::string older = members.begin()->first;
  std::wstring olderPath(older.begin(), older.end());
  std::replace(olderPath.begin(), olderPath.end(), L'/', L'\\');
  const std::wstring folder = std::wstring(kTarget) + L"\\" + wide(titleAt(0).recordId());
  CreateDirectoryW(kTarget, nullptr);
  CreateDirectoryW(folder.c_str(), nullptr);
  CreateDirectoryW((folder + L"\\save").c_str(), nullptr);
  for (size_t slash = olderPath.find(L'\\'); slash != std::wstring::npos;
       slash = olderPath.find(L'\\', slash + 1)) {
    CreateDirectoryW((folder + L"\\" + olderPath.substr(0, slash)).c_str(), nullptr);
  }
  std::ofstream((folder + L"\\" + olderPath).c_str(), std::ios::binary)
      << std::string(members.begin()->second.size + 104311, 'o');
  std::ofstream((folder + L"\\save\\game.sav").c_str(), std::ios::binary) << "a saved game";
  const auto before = filesBelow(folder);

  auto placer = startInstaller(edition);
  HWND installer = waitForInstaller();
  ASSERT_NE(installer, nullptr);
  HWND question = runUntil(installer, {0}, L"すでに同名のディレクトリがあります。");
  ASSERT_NE(question, nullptr);
  test_driver::clickButton(question, 1);  // "このままインストール"
  HWND failed = waitForMessage(L"インストール元のファイルが壊れている可能性があります。");
  ASSERT_NE(failed, nullptr);
  screenshot(failed, L"187");
  test_driver::clickButton(failed, 1);
  const auto after = filesBelow(folder);
  EXPECT_EQ(after.size(), before.size());
  for (const auto& [path, bytes] : before) {
    const auto found = after.find(path);
    ASSERT_NE(found, after.end()) << std::string(path.begin(), path.end()) << " is gone";
    EXPECT_TRUE(found->second == bytes)
        << std::string(path.begin(), path.end()) << ": " << found->second.size()
        << " bytes, not the " << bytes.size() << " from before";
  }
  EXPECT_EQ(readValue(uninstallKey(titleAt(0)), L"DisplayName"), L"<missing>");
  PostMessageW(installer, WM_COMMAND, IDCANCEL, 0);
  DWORD code = 99;
  EXPECT_TRUE(placer->waitForExit(kTimeoutMs, &code));
  EXPECT_EQ(code, 1u);
  test_driver::deleteTree(edition.substr(0, edition.size() - 1));
}

// Disc mode: the prefix's drive X: is a CD/DVD drive whose disc is the folder
// build/wineprefix/cdrom; a disc is "inserted" by laying out its files there.
class DiscInstall : public InstallE2E {
 protected:
  void TearDown() override {
    test_driver::deleteTree(cdrom());
    InstallE2E::TearDown();
  }

  static std::wstring cdrom() {
    const std::wstring build = buildFolder();  // ...\build\win64\ .
    return build.substr(0, build.find_last_of(L'\\', build.size() - 2) + 1) + L"wineprefix\\cdrom";
  }

  // Disc n (0 to 2): the uninstaller and the installer, the volume's marker and its titles'
  // archives, taken from the download edition.
  static void insertDisc(int n) {
    test_driver::deleteTree(cdrom());
    const std::wstring disc = cdrom() + L"\\";
    CreateDirectoryW(cdrom().c_str(), nullptr);
    CreateDirectoryW((disc + L"data").c_str(), nullptr);
    const DataVolume& volume = dataVolumes()[n];
    std::vector<std::wstring> files = {L"remover.exe", L"placer.exe",
                                       L"disc_" + toWide(volume.name)};
    for (const char* const* name = volume.archives; **name != '\0'; ++name) {
      files.push_back(L"data\\" + toWide(*name));
    }
    for (const std::wstring& file : files) {
      ASSERT_TRUE(CopyFileW((editionFolder() + file).c_str(), (disc + file).c_str(), FALSE))
          << std::string(file.begin(), file.end());
    }
  }

  static std::wstring toWide(const char* ascii) {
    return std::wstring(ascii, ascii + std::strlen(ascii));
  }

  // The installer from the download folder, but told it came from X:, as from a disc.
  std::unique_ptr<RunningProgram> startFromDisc() {
    auto placer = std::make_unique<RunningProgram>(editionFolder() + L"placer.exe",
                                                   L"X:\\setup.exe", buildFolder());
    EXPECT_TRUE(placer->started());
    return placer;
  }

  static std::wstring promptFor(int n) {
    return wide(DualString::fromUtf8(dataVolumes()[n].label)) + L" が見つかりません。";
  }
};

TEST_F(DiscInstall, AsksForTheSecondDiscByItsLabelAndGoesOnWhenItIsIn) {
  insertDisc(0);
  auto placer = startFromDisc();
  HWND installer = waitForInstaller();
  ASSERT_NE(installer, nullptr);
  HWND prompt = runUntil(installer, {0, 3}, promptFor(1));
  ASSERT_NE(prompt, nullptr);
  screenshot(prompt, L"prompt");
  insertDisc(1);
  test_driver::clickButton(prompt, 1);
  HWND done = waitForMessage(L"インストールは正常に終了しました。");
  ASSERT_NE(done, nullptr);
  test_driver::clickButton(done, 2);
  for (int position : {0, 3}) {
    EXPECT_EQ(readValue(uninstallKey(titleAt(position)), L"DisplayName"),
              std::wstring(kProduct) + L" " + wide(titleAt(position).displayName()));
  }
}

TEST_F(DiscInstall, GivingUpOnTheDiscShows175AndUndoesThatTitleOnly) {
  insertDisc(0);
  auto placer = startFromDisc();
  HWND installer = waitForInstaller();
  ASSERT_NE(installer, nullptr);
  HWND prompt = runUntil(installer, {0, 3}, promptFor(1));
  ASSERT_NE(prompt, nullptr);
  test_driver::clickButton(prompt, 2);  // "中止"
  HWND stopped = waitForMessage(L"インストールを中止しました。");
  ASSERT_NE(stopped, nullptr);
  screenshot(stopped, L"175");
  test_driver::clickButton(stopped, 1);
  // The first title stays installed; the second left nothing.
  EXPECT_NE(
      GetFileAttributesW((std::wstring(kTarget) + L"\\" + wide(titleAt(0).recordId())).c_str()),
      INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(
      GetFileAttributesW((std::wstring(kTarget) + L"\\" + wide(titleAt(3).recordId())).c_str()),
      INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(readValue(uninstallKey(titleAt(3)), L"DisplayName"), L"<missing>");
}

// While the run waits for the second disc, a log-off is answered "not now"; when the session
// ends all the same, the title waiting for its disc is undone before the process ends with 5
// (stopped), and the first title stays.
TEST_F(DiscInstall, TheSessionsEndWhileTheDiscIsAskedForUndoesThatTitleOnly) {
  insertDisc(0);
  auto placer = startFromDisc();
  HWND installer = waitForInstaller();
  ASSERT_NE(installer, nullptr);
  HWND prompt = runUntil(installer, {0, 3}, promptFor(1));
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(logOff(installer), 0);
  DWORD code = 99;
  ASSERT_TRUE(placer->waitForExit(kTimeoutMs, &code));
  EXPECT_EQ(code, 5u);
  EXPECT_NE(
      GetFileAttributesW((std::wstring(kTarget) + L"\\" + wide(titleAt(0).recordId())).c_str()),
      INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(
      GetFileAttributesW((std::wstring(kTarget) + L"\\" + wide(titleAt(3).recordId())).c_str()),
      INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(readValue(uninstallKey(titleAt(3)), L"DisplayName"), L"<missing>");
  EXPECT_EQ(readValue(uninstallKey(titleAt(0)), L"DisplayName"),
            std::wstring(kProduct) + L" " + wide(titleAt(0).displayName()));
}

}  // namespace

namespace {

// The installer and the uninstaller without a window (/silent), as a script runs them.
class Unattended : public InstallE2E {
 protected:
  void SetUp() override {
    platform::win32::installServices();  // the test reads the titles' state itself
    InstallE2E::SetUp();
  }

  // Runs the program to its end and returns its exit code; it must show no window.
  DWORD runToEnd(const std::wstring& program, const std::wstring& arguments) {
    RunningProgram running(program, arguments, buildFolder());
    DWORD code = 99;
    bool showed = false;
    EXPECT_TRUE(running.waitForExit(3 * kTimeoutMs, &code,
                                    [&] { showed = showed || !running.windows().empty(); }));
    EXPECT_FALSE(showed) << "a window showed";
    return code;
  }

  static std::string readFile(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  static std::wstring logPath(const wchar_t* name) { return screensFile(name); }

  std::wstring installerArguments(const std::wstring& edition, const std::wstring& switches) {
    return L"\"" + edition + L"setup.exe\" /silent " + switches;
  }
};

TEST_F(Unattended, TheEditionInstallsIntoAChosenFolderAndIsRemovedAgain) {
  const std::wstring installLog = logPath(L"unattended-install.log");
  const std::wstring removeLog = logPath(L"unattended-remove.log");
  DeleteFileW(installLog.c_str());
  EXPECT_EQ(runToEnd(editionFolder() + L"placer.exe",
                     installerArguments(editionFolder(),
                                        std::wstring(L"/dir=") + kTarget + L" \"/log=" +
                                            installLog + L"\"")),
            0u);
  const std::string log = readFile(installLog);
  EXPECT_NE(log.find("exit code 0 (success)"), std::string::npos) << log;

  platform::win32::Win32Shell shell;
  shell.initializeCom();
  for (int i = 0; i < titleCatalogue().count(); ++i) {
    const BrandApp& title = titleAt(i);
    SCOPED_TRACE(title.recordId().toUtf8());
    const std::wstring folder = std::wstring(kTarget) + L"\\" + wide(title.recordId());
    const std::wstring remover = test_driver::packUninstallerCopy(wide(title.recordId()));
    EXPECT_EQ(readValue(uninstallKey(title), L"DisplayName"),
              std::wstring(kProduct) + L" " + wide(title.displayName()));
    EXPECT_EQ(readValue(uninstallKey(title), L"UninstallString"), remover);
    const std::wstring links = commonPrograms() + L"\\" + kProduct + L"\\" +
                               wide(title.displayName()) + L"\\" + wide(title.displayName());
    const std::wstring program = folder + L"\\" + wide(title.auxName());
    platform::Shell::Shortcut start, uninstall;
    ASSERT_TRUE(
        shell.readShortcut(platform::win32::fromWide((links + L" 実行.lnk").c_str()), &start));
    EXPECT_EQ(wide(start.target), program);
    ASSERT_TRUE(shell.readShortcut(
        platform::win32::fromWide((links + L" アンインストール.lnk").c_str()), &uninstall));
    EXPECT_EQ(wide(uninstall.target), remover);
    // The title's own program checks every one of its data files.
    EXPECT_TRUE(holds(textsOfTheTitlesProgram(program, folder, title),
                      L"すべてのデータファイルが正常です。"));
  }

  // While the installer's window is open, neither program runs unattended.
  {
    RunningProgram window(editionFolder() + L"placer.exe", L"\"" + editionFolder() + L"setup.exe\"",
                          buildFolder());
    HWND installer = waitForInstaller();
    ASSERT_NE(installer, nullptr);
    EXPECT_EQ(runToEnd(editionFolder() + L"placer.exe",
                       installerArguments(editionFolder(), std::wstring(L"/dir=") + kTarget)),
              3u);
    EXPECT_EQ(runToEnd(editionFolder() + L"remover.exe", L"/silent"), 3u);
    PostMessageW(installer, WM_COMMAND, IDCANCEL, 0);
    DWORD code = 99;
    EXPECT_TRUE(window.waitForExit(kTimeoutMs, &code));
    EXPECT_EQ(code, 0u);  // no run: nothing to report
  }
  for (int i = 0; i < titleCatalogue().count(); ++i) EXPECT_TRUE(titleAt(i).isInstalled());

  // The whole edition removed: the launch stage waits for its copy and ends with its code.
  DeleteFileW(removeLog.c_str());
  EXPECT_EQ(runToEnd(editionFolder() + L"remover.exe", L"/silent \"/log=" + removeLog + L"\""),
            0u);
  const std::string removal = readFile(removeLog);
  EXPECT_NE(removal.find("exit code 0 (success)"), std::string::npos) << removal;
  for (int i = 0; i < titleCatalogue().count(); ++i) {
    const BrandApp& title = titleAt(i);
    SCOPED_TRACE(title.recordId().toUtf8());
    EXPECT_FALSE(title.isInstalled());
    EXPECT_EQ(readValue(uninstallKey(title), L"DisplayName"), L"<missing>");
    EXPECT_EQ(GetFileAttributesW((std::wstring(kTarget) + L"\\" + wide(title.recordId())).c_str()),
              INVALID_FILE_ATTRIBUTES);
  }
  EXPECT_EQ(GetFileAttributesW((commonPrograms() + L"\\" + kProduct).c_str()),
            INVALID_FILE_ATTRIBUTES);
}

// A remover.exe swapped in the download folder before an install (here another real program)
// is never copied into the pack's folder: the install is refused before anything changes
// (code 11), so no uninstall entry, shortcut or "Modify" of the title can start it.
TEST_F(Unattended, AnUninstallerSwappedInTheDownloadFolderIsNeverCopiedNorStarted) {
  const std::wstring edition = programsOfTheEdition(L"swapped-remover");
  ASSERT_FALSE(edition.empty());
  const BrandApp& title = titleAt(0);
  const std::wstring archive = L"data\\" + wide(title.archiveName());
  ASSERT_TRUE(CopyFileW((editionFolder() + archive).c_str(), (edition + archive).c_str(), FALSE));
  ASSERT_TRUE(CopyFileW((editionFolder() + L"placer.exe").c_str(), (edition + L"remover.exe").c_str(),
                        FALSE));
  const std::wstring log = edition + L"install.log";
  const std::wstring id = wide(title.recordId());
  DeleteFileW(test_driver::packUninstallerCopy(id).c_str());  // an earlier test's install
  EXPECT_EQ(runToEnd(edition + L"placer.exe",
                     installerArguments(edition, std::wstring(L"/dir=") + kTarget + L" /titles=" +
                                                     id + L" \"/log=" + log + L"\"")),
            11u);
  EXPECT_EQ(GetFileAttributesW(test_driver::packUninstallerCopy(id).c_str()),
            INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(readValue(uninstallKey(title), L"UninstallString"), L"<missing>");
  EXPECT_NE(readFile(log).find("not the program this release shipped"), std::string::npos);
}

TEST_F(Unattended, ADamagedArchiveFailsItsTitleWithCode1AndTheLogNamesTheMember) {
  // A copy of the edition whose first title's archive has a byte changed in its first member
  // with data.
  const std::wstring edition = programsOfTheEdition(L"damaged-silent");
  ASSERT_FALSE(edition.empty());
  const std::wstring archive = L"data\\" + wide(titleAt(0).archiveName());
  std::string member;
  {
    std::string bytes = readFile(editionFolder() + archive);
    const std::vector<MemberWithData> members = membersWithData(bytes);
    ASSERT_FALSE(members.empty()) << "no member with data";
    member = members.front().name;
    bytes[members.front().middle] ^= 0x55;
    std::ofstream((edition + archive).c_str(), std::ios::binary) << bytes;
  }
  const std::wstring failedLog = logPath(L"unattended-failed-install.log");
  DeleteFileW(failedLog.c_str());
  EXPECT_EQ(runToEnd(edition + L"placer.exe",
                     installerArguments(edition, std::wstring(L"/dir=") + kTarget + L" /titles=" +
                                                     wide(titleAt(0).recordId()) + L" \"/log=" +
                                                     failedLog + L"\"")),
            1u);
  // Rolled back: nothing of the title is left.
  EXPECT_EQ(
      GetFileAttributesW((std::wstring(kTarget) + L"\\" + wide(titleAt(0).recordId())).c_str()),
      INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(readValue(uninstallKey(titleAt(0)), L"DisplayName"), L"<missing>");
  const std::string log = readFile(failedLog);
  std::printf("%s", log.c_str());
  EXPECT_NE(log.find("\textract\t" + member + "\tarchive member damaged: its data do not match "
                     "its CRC-32"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\trollback folder\t"), std::string::npos) << log;
  EXPECT_NE(log.find("exit code 1 (title failed)"), std::string::npos) << log;
  test_driver::deleteTree(edition.substr(0, edition.size() - 1));
}

}  // namespace

namespace {

// The largest file of a folder and those below it, but the uninstaller copy: the title's biggest
// member.
std::wstring biggestMemberIn(const std::wstring& folder, uint64_t* size) {
  std::wstring found;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return found;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L".." || name == L"remover.exe") continue;
    const std::wstring path = folder + L"\\" + name;
    uint64_t bytes = 0;
    std::wstring candidate = path;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      candidate = biggestMemberIn(path, &bytes);
    } else {
      bytes = uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
    }
    if (!candidate.empty() && bytes > *size) {
      *size = bytes;
      found = candidate;
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return found;
}

// The check of installed titles as a script runs it (/verify): whole after the install; then
// one title's biggest member damaged, another of its members deleted and another title's
// shortcut deleted, each named in the log with its cause; nothing repaired by the check. The
// uninstall entry's quiet command then removes one title alone.
TEST_F(Unattended, VerifyNamesEachDamagedFileAndTheQuietUninstallRemovesOneTitle) {
  ASSERT_EQ(runToEnd(editionFolder() + L"placer.exe",
                     installerArguments(editionFolder(), std::wstring(L"/dir=") + kTarget)),
            0u);
  const std::wstring log = logPath(L"unattended-verify.log");
  CreateDirectoryW((buildFolder() + L"e2e-screens").c_str(), nullptr);
  const std::wstring verify = L"\"" + editionFolder() + L"setup.exe\" /verify \"/log=" + log + L"\"";
  DeleteFileW(log.c_str());
  EXPECT_EQ(runToEnd(editionFolder() + L"placer.exe", verify), 7u);
  std::string text = readFile(log);
  EXPECT_NE(text.find("exit code 7 (whole)"), std::string::npos) << text;
  EXPECT_EQ(text.find("\tfault\t"), std::string::npos) << text;

  const BrandApp& damaged = titleAt(0);
  const BrandApp& other = titleAt(1);
  const std::wstring folder = std::wstring(kTarget) + L"\\" + wide(damaged.recordId());
  uint64_t size = 0;
  const std::wstring biggest = biggestMemberIn(folder, &size);
  ASSERT_FALSE(biggest.empty());
  {
    std::string bytes = readFile(biggest);
    ASSERT_EQ(bytes.size(), size);
    bytes[bytes.size() / 2] ^= 0x5A;
    std::ofstream(biggest.c_str(), std::ios::binary | std::ios::trunc) << bytes;
  }
  const std::wstring readMe = folder + L"\\doc\\はじめにお読みください.txt";
  ASSERT_TRUE(DeleteFileW(readMe.c_str()));
  const std::wstring shortcut = commonPrograms() + L"\\" + kProduct + L"\\" +
                                wide(other.displayName()) + L"\\" + wide(other.displayName()) +
                                L" 実行.lnk";
  ASSERT_TRUE(DeleteFileW(shortcut.c_str()));

  DeleteFileW(log.c_str());
  EXPECT_EQ(runToEnd(editionFolder() + L"placer.exe", verify), 8u);
  text = readFile(log);
  std::printf("%s", text.c_str());
  const auto utf8 = [](const std::wstring& path) {
    return platform::win32::fromWide(path.c_str()).toUtf8();
  };
  EXPECT_NE(text.find("\tfault\t" + utf8(biggest) + "\tCRC-32: expected "), std::string::npos)
      << text;
  EXPECT_NE(text.find("\tfault\t" + utf8(readMe) + "\tmissing"), std::string::npos) << text;
  EXPECT_NE(text.find("\tfault\t" + utf8(shortcut) + "\tmissing"), std::string::npos) << text;
  EXPECT_NE(text.find("exit code 8 (faults found)"), std::string::npos) << text;
  // The check changed nothing.
  EXPECT_EQ(GetFileAttributesW(readMe.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(shortcut.c_str()), INVALID_FILE_ATTRIBUTES);
  // Only the title asked for: the other one's fault is not looked for.
  DeleteFileW(log.c_str());
  EXPECT_EQ(runToEnd(editionFolder() + L"placer.exe",
                     verify + L" /titles=" + wide(titleAt(2).recordId())),
            7u);

  // What deployment tools run: the uninstall entry's quiet command, for that title alone.
  const BrandApp& removed = titleAt(2);
  const std::wstring removedFolder = std::wstring(kTarget) + L"\\" + wide(removed.recordId());
  const std::wstring quiet = readValue(uninstallKey(removed), L"QuietUninstallString");
  EXPECT_EQ(quiet, test_driver::packUninstallerCopy(wide(removed.recordId())) +
                       L" /silent /titles=" + wide(removed.recordId()));
  const size_t arguments = quiet.find(L" /silent");
  ASSERT_NE(arguments, std::wstring::npos);
  const DWORD code = runToEnd(quiet.substr(0, arguments), quiet.substr(arguments + 1));
  EXPECT_FALSE(removed.isInstalled());
  EXPECT_EQ(readValue(uninstallKey(removed), L"DisplayName"), L"<missing>");
  for (int i = 0; i < titleCatalogue().count(); ++i) {
    if (i != 2) {
      EXPECT_TRUE(titleAt(i).isInstalled()) << titleAt(i).recordId().toUtf8();
    }
  }
  // The command starts the uninstaller copy in the pack's own folder, which holds nothing of
  // the title: the whole title folder goes now, and only that copy, in use by the launch stage
  // that waits, at the restart.
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(GetFileAttributesW(removedFolder.c_str()), INVALID_FILE_ATTRIBUTES);
  test_driver::forgetDeletionsAtRestartBelow(kTarget);
}

// The damage the check test makes to one title: its biggest member changed in its middle,
// another member deleted, its start shortcut deleted. The paths, for the test to look at.
struct DamagedTitle {
  std::wstring biggest, readMe, shortcut;
};

DamagedTitle damageTitle(const BrandApp& title) {
  DamagedTitle damaged;
  const std::wstring folder = std::wstring(kTarget) + L"\\" + wide(title.recordId());
  uint64_t size = 0;
  damaged.biggest = biggestMemberIn(folder, &size);
  {
    std::ifstream in(damaged.biggest.c_str(), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    EXPECT_EQ(bytes.size(), size);
    if (!bytes.empty()) bytes[bytes.size() / 2] ^= 0x5A;
    std::ofstream(damaged.biggest.c_str(), std::ios::binary | std::ios::trunc) << bytes;
  }
  damaged.readMe = folder + L"\\doc\\はじめにお読みください.txt";
  EXPECT_TRUE(DeleteFileW(damaged.readMe.c_str()));
  damaged.shortcut = commonPrograms() + L"\\" + kProduct + L"\\" + wide(title.displayName()) +
                     L"\\" + wide(title.displayName()) + L" 実行.lnk";
  EXPECT_TRUE(DeleteFileW(damaged.shortcut.c_str()));
  return damaged;
}

// The repair, in the installer's window and without one: the edition installed, one title
// damaged; the window opened by /repair with that title chosen repairs it, and /verify finds it
// whole; the title's program finds every file. Damaged again, /repair /silent mends it too and
// its log says what was done with each fault.
TEST_F(Unattended, TheRepairMendsADamagedTitleInTheWindowAndWithoutOne) {
  ASSERT_EQ(runToEnd(editionFolder() + L"placer.exe",
                     installerArguments(editionFolder(), std::wstring(L"/dir=") + kTarget)),
            0u);
  CreateDirectoryW((buildFolder() + L"e2e-screens").c_str(), nullptr);
  const BrandApp& title = titleAt(0);
  const std::wstring id = wide(title.recordId());
  const std::wstring folder = std::wstring(kTarget) + L"\\" + id;
  const std::wstring source = L"\"" + editionFolder() + L"setup.exe\"";
  const std::wstring verify = source + L" /verify";
  DamagedTitle damaged = damageTitle(title);
  EXPECT_EQ(runToEnd(editionFolder() + L"placer.exe", verify), 8u);

  EXPECT_EQ(repairInTheWindow(editionFolder() + L"placer.exe", source + L" /repair /titles=" + id,
                              title, titleAt(1), L"repair"),
            9u);
  EXPECT_NE(GetFileAttributesW(damaged.readMe.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesW(damaged.shortcut.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(runToEnd(editionFolder() + L"placer.exe", verify), 7u);
  EXPECT_TRUE(holds(textsOfTheTitlesProgram(folder + L"\\" + wide(title.auxName()), folder, title),
                    L"すべてのデータファイルが正常です。"));

  damaged = damageTitle(title);
  const std::wstring log = logPath(L"unattended-repair.log");
  DeleteFileW(log.c_str());
  EXPECT_EQ(runToEnd(editionFolder() + L"placer.exe",
                     source + L" /repair /silent /titles=" + id + L" \"/log=" + log + L"\""),
            9u);
  const std::string text = readFile(log);
  std::printf("%s", text.c_str());
  const auto utf8 = [](const std::wstring& path) {
    return platform::win32::fromWide(path.c_str()).toUtf8();
  };
  EXPECT_NE(text.find("\tfault\t" + utf8(damaged.biggest) + "\tCRC-32: expected "),
            std::string::npos);
  EXPECT_NE(text.find("\tset aside\t" + utf8(damaged.biggest) + "\t"), std::string::npos);
  EXPECT_NE(text.find("\tfile\t" + utf8(damaged.readMe)), std::string::npos);
  EXPECT_NE(text.find("\tshortcut\t" + utf8(damaged.shortcut)), std::string::npos);
  EXPECT_NE(text.find("exit code 9 (repaired)"), std::string::npos);
  EXPECT_EQ(runToEnd(editionFolder() + L"placer.exe", verify), 7u);
}

// A repair ended abruptly (as a power loss ends it) after it set the damaged member aside and
// began writing it again: the next start of the installer puts the title's files back as they
// were before the repair, says so as a repair's undo, and the title stays installed.
TEST_F(Unattended, TheRepairKilledMidwayIsPutBackAtTheNextStart) {
  ASSERT_EQ(runToEnd(editionFolder() + L"placer.exe",
                     installerArguments(editionFolder(), std::wstring(L"/dir=") + kTarget)),
            0u);
  CreateDirectoryW((buildFolder() + L"e2e-screens").c_str(), nullptr);
  const BrandApp& title = titleAt(2);
  const std::wstring id = wide(title.recordId());
  const std::wstring source = L"\"" + editionFolder() + L"setup.exe\"";
  const DamagedTitle damaged = damageTitle(title);
  const std::string damagedBytes = readFile(damaged.biggest);
  {
    RunningProgram repair(editionFolder() + L"placer.exe",
                          source + L" /repair /silent /titles=" + id, buildFolder());
    const auto hasRecord = [](const std::vector<std::string>& records, char kind) {
      return std::any_of(records.begin(), records.end(),
                         [&](const std::string& r) { return !r.empty() && r[0] == kind; });
    };
    ASSERT_TRUE(test_driver::killWhen(repair.id(), kTimeoutMs, [&] {
      const std::vector<std::string> records = test_driver::journalRecords(L"install.journal");
      return !records.empty() && records[0][0] == 'M' && hasRecord(records, 'S') &&
             hasRecord(records, 'F') && !hasRecord(records, 'I');
    })) << "the repair ended before the moment came";
  }
  ASSERT_FALSE(test_driver::journalRecords(L"install.journal").empty());

  RunningProgram again(editionFolder() + L"placer.exe", source, buildFolder());
  HWND told = waitForMessage(L"そのアプリのファイルを修復を始める前の状態に戻しました。");
  ASSERT_NE(told, nullptr) << "no message at the start";
  EXPECT_TRUE(holds(test_driver::childTexts(told), L"前回の修復が途中で終了していたため、"));
  screenshot(told, L"repair-undone");
  test_driver::mouseClick(told, IDOK);
  HWND installer = waitForInstaller();
  ASSERT_NE(installer, nullptr);
  PostMessageW(installer, WM_COMMAND, IDCANCEL, 0);
  DWORD code = 99;
  EXPECT_TRUE(again.waitForExit(kTimeoutMs, &code, [] {}));

  // As before the repair: the damaged member with its bytes, no backup beside it, the deleted
  // file still missing; the title installed.
  EXPECT_TRUE(test_driver::journalRecords(L"install.journal").empty());
  EXPECT_EQ(readFile(damaged.biggest), damagedBytes);
  EXPECT_EQ(GetFileAttributesW((damaged.biggest + L".backup-1").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(damaged.readMe.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(title.isInstalled());
  EXPECT_EQ(runToEnd(editionFolder() + L"placer.exe", source + L" /repair /silent /titles=" + id),
            9u);
}

// "Modify" in the list of installed programs: the entry starts the installer copy in the pack's
// own folder on its title, and that copy repairs it from the source the entry records (run
// here with /silent and a log added, as a script would).
TEST_F(Unattended, ModifyStartsTheInstallerCopyOnItsTitleWithTheRecordedSource) {
  ASSERT_EQ(runToEnd(editionFolder() + L"placer.exe",
                     installerArguments(editionFolder(), std::wstring(L"/dir=") + kTarget)),
            0u);
  const BrandApp& title = titleAt(1);
  const std::wstring id = wide(title.recordId());
  const std::wstring key = uninstallKey(title);
  std::wstring copy = test_driver::packUninstallerCopy(id);
  copy = copy.substr(0, copy.find_last_of(L'\\') + 1) + L"placer.exe";
  const std::wstring modify = readValue(key, L"ModifyPath");
  const std::wstring quoted = copy.find(L' ') == std::wstring::npos ? copy : L"\"" + copy + L"\"";
  EXPECT_EQ(modify, quoted + L" /repair /titles=" + id);
  EXPECT_EQ(readNumber(key, L"NoModify"), 0u);
  EXPECT_EQ(readNumber(key, L"NoRepair"), 1u);
  EXPECT_EQ(readValue(key, L"InstallSource"), editionFolder());
  EXPECT_EQ(readFile(copy), readFile(editionFolder() + L"placer.exe"));

  // The command line as the list runs it, program and arguments split where the list splits.
  const size_t switches = modify.find(L" /repair");
  ASSERT_NE(switches, std::wstring::npos);
  std::wstring program = modify.substr(0, switches);
  if (program.front() == L'"') program = program.substr(1, program.size() - 2);
  const std::wstring log = logPath(L"modify-repair.log");
  CreateDirectoryW((buildFolder() + L"e2e-screens").c_str(), nullptr);
  const std::wstring arguments = modify.substr(switches + 1) + L" /silent \"/log=" + log + L"\"";
  uint64_t size = 0;
  const std::wstring biggest = biggestMemberIn(std::wstring(kTarget) + L"\\" + id, &size);
  ASSERT_TRUE(DeleteFileW(biggest.c_str()));

  // The download folder recorded: other accounts may change it (as a download folder in a
  // user's profile on Windows), so the run does not take it unasked: code 4, and why.
  DeleteFileW(log.c_str());
  EXPECT_EQ(runToEnd(program, arguments), 4u);
  std::string text = readFile(log);
  EXPECT_NE(text.find("the recorded source can be changed by other accounts"), std::string::npos)
      << text;

  // The edition copied where only administrators change it, and recorded so: the source.
  const std::wstring source = protectedCopyOfTheEdition(title);
  ASSERT_FALSE(source.empty());
  writeValue(key, L"InstallSource", source);
  DeleteFileW(log.c_str());
  EXPECT_EQ(runToEnd(program, arguments), 9u);
  text = readFile(log);
  EXPECT_NE(text.find("exit code 9 (repaired)"), std::string::npos) << text;
  EXPECT_NE(text.find("\tsource\t" + platform::win32::fromWide(source.c_str()).toUtf8()),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find(titleAt(0).displayName().toUtf8()), std::string::npos) << text;
  EXPECT_EQ(GetFileAttributesW(biggest.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);

  // The command line exactly as the list runs it: the window opens in repair on that title.
  ASSERT_TRUE(DeleteFileW(biggest.c_str()));
  EXPECT_EQ(repairInTheWindow(program, modify.substr(switches + 1), title, titleAt(0), L"modify"),
            9u);
  EXPECT_EQ(GetFileAttributesW(biggest.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);

  // The recorded source gone: nothing waited for, the code for no source, and the log says so.
  writeValue(key, L"InstallSource", L"C:\\no such folder\\");
  DeleteFileW(log.c_str());
  EXPECT_EQ(runToEnd(program, arguments), 4u);
  text = readFile(log);
  EXPECT_NE(text.find("the recorded source is gone"), std::string::npos) << text;
  writeValue(key, L"InstallSource", source);
  test_driver::deleteTree(source.substr(0, source.size() - 1));

  // Removed with its title: the pack's folder keeps nothing of it.
  const std::wstring remover = test_driver::packUninstallerCopy(id);
  EXPECT_EQ(runToEnd(remover, L"/silent /titles=" + id), 0u);
  EXPECT_EQ(GetFileAttributesW(copy.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(readValue(key, L"ModifyPath"), L"<missing>");
  EXPECT_EQ(readValue(key, L"InstallSource"), L"<missing>");
  test_driver::forgetDeletionsAtRestartBelow(kTarget);
}

// Another account, simulated by this one with the pack's settings taken out of its hive (a
// second account's hive holds none): the sign-in step, run as Windows runs the pack's Active
// Setup component, gives it the title; after a removal, with the settings put back (that
// account's untouched hive), the step takes them away again.
TEST_F(Unattended, TheSignInStepGivesEveryAccountItsSettingsAndTakesThemAfterARemoval) {
  const BrandApp* found = nullptr;
  for (int i = 0; i < titleCatalogue().count() && found == nullptr; ++i) {
    if (titleAt(i).settingsPerAccount()) found = &titleAt(i);
  }
  ASSERT_NE(found, nullptr);
  const BrandApp& title = *found;
  const std::wstring id = wide(title.recordId());
  ASSERT_EQ(runToEnd(editionFolder() + L"placer.exe",
                     installerArguments(editionFolder(),
                                        std::wstring(L"/dir=") + kTarget + L" /titles=" + id)),
            0u);
  const AppBase::MachineRecord record = title.machineRecord();
  ASSERT_EQ(record.state, AppBase::MachineRecord::State::kInstalled);
  const auto takeOut = [&] {
    for (const RegistryValue& value : record.values) {
      regDeleteValue(platform::RegistryRoot::CurrentUser, title.registryKey(), value.name);
    }
  };
  // What Windows runs at sign-in: the component's command line as it stands.
  const auto signIn = [&] {
    const std::wstring stub = wide(
        regReadString(platform::RegistryRoot::LocalMachine, active_setup::kComponentKey,
                      u"StubPath"));
    ASSERT_EQ(stub.substr(0, 1), L"\"");
    const size_t quote = stub.find(L'"', 1);
    ASSERT_NE(quote, std::wstring::npos);
    EXPECT_EQ(runToEnd(stub.substr(1, quote - 1), stub.substr(quote + 2)), 0u);
  };
  takeOut();
  ASSERT_FALSE(title.isRegistered());
  signIn();
  for (const RegistryValue& value : record.values) {
    DualString stored;
    EXPECT_EQ(regCompareValue(platform::RegistryRoot::CurrentUser, title.registryKey(), value,
                              &stored),
              ValueMatch::kSame)
        << value.name.toUtf8();
  }
  // The title's Start-menu shortcut starts its program, which finds its settings and files.
  const std::wstring folder = std::wstring(kTarget) + L"\\" + id;
  const std::wstring program = folder + L"\\" + wide(title.auxName());
  platform::win32::Win32Shell shell;
  shell.initializeCom();
  platform::Shell::Shortcut start;
  const std::wstring links = commonPrograms() + L"\\" + kProduct + L"\\" +
                             wide(title.displayName()) + L"\\" + wide(title.displayName());
  ASSERT_TRUE(
      shell.readShortcut(platform::win32::fromWide((links + L" 実行.lnk").c_str()), &start));
  EXPECT_EQ(wide(start.target), program);
  EXPECT_TRUE(holds(textsOfTheTitlesProgram(program, folder, title),
                    L"すべてのデータファイルが正常です。"));

  EXPECT_EQ(runToEnd(editionFolder() + L"remover.exe", L"/silent /titles=" + id), 0u);
  for (const RegistryValue& value : record.values) {
    ASSERT_TRUE(regWriteValue(platform::RegistryRoot::CurrentUser, title.registryKey(), value));
  }
  signIn();
  EXPECT_FALSE(title.isRegistered());
  EXPECT_FALSE(title.isInstalledOnMachine());
}

}  // namespace
