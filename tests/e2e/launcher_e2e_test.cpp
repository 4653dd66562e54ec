// The launcher as a person meets it: the real setup.exe, started from a folder laid out like
// the download edition, on a display. The driver reads the buttons' states, clicks with the
// mouse, presses keys, answers the message box and saves a screenshot of each screen it passes
// (build/win64/e2e-screens). Stand-in programs record how the launcher started them. The
// titles' state is written to the registry as the installer would write it.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/title_catalogue.h"
#include "platform/win32/windows_api.h"
#include "tests/support/win32/process_driver.h"
#include "tests/support/win32/screenshot.h"

namespace {

using test_driver::buildFolder;
using test_driver::RunningProgram;

const DWORD kTimeoutMs = 30000;
// How long the driver gives the menu to follow a change; the 50 ms refresh is measured by
// ./x bench launcher, not here.
const DWORD kFollowMs = 10000;
const wchar_t kMenuCaption[] = L"ほしかげ堂スペシャルパック セットアップ";
const int kInstall = 1024;
const int kUninstall = 1025;
const int kReadme = 1026;
const int kWebSite = 1040;

std::wstring wide(const DualString& s) { return reinterpret_cast<const wchar_t*>(s.wide()); }

std::wstring fromUtf8(const std::string& text) { return wide(DualString::fromUtf8(text.c_str())); }

// build/win64/ (with the backslash): the folder above the programs' bin folder.
using test_driver::deleteTree;

void makeFolders(const std::wstring& folder) {
  for (size_t i = folder.find(L'\\', 3); i != std::wstring::npos; i = folder.find(L'\\', i + 1)) {
    CreateDirectoryW(folder.substr(0, i).c_str(), nullptr);
  }
  CreateDirectoryW(folder.c_str(), nullptr);
}

void writeFile(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(path.c_str(), std::ios::binary);
  out << bytes;
}

// How a stand-in was started, from the record it leaves beside itself.
struct Start {
  bool happened = false;
  std::wstring arguments;
  std::wstring directory;
};

Start readStart(const std::wstring& program) {
  Start start;
  std::ifstream in((program + L".txt").c_str(), std::ios::binary);
  if (!in) return start;
  start.happened = true;
  std::string line;
  while (std::getline(in, line)) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::wstring value = fromUtf8(line.substr(equals + 1));
    if (line.compare(0, equals, "arguments") == 0) start.arguments = value;
    if (line.compare(0, equals, "directory") == 0) start.directory = value;
  }
  return start;
}

Start waitForStart(const std::wstring& program) {
  test_driver::waitUntil(kTimeoutMs, [&] { return readStart(program).happened; });
  return readStart(program);
}

const BrandApp& titleAt(int position) {
  return *static_cast<const BrandApp*>(titleCatalogue().at(position));
}

// The registry as the pack's 32-bit programs see it: each title's own key below HKCU and the
// pack's list below HKLM in the 32-bit view.
class PackRegistry {
 public:
  static void clear() {
    for (const AppInfo* title : titleCatalogue()) {
      const auto* brand = static_cast<const BrandApp*>(title);
      RegDeleteKeyW(HKEY_CURRENT_USER, (L"Software\\Rapto\\" + wide(brand->keyName())).c_str());
    }
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Hoshikage\\hkset", KEY_WOW64_32KEY, 0);
    test_driver::deleteMachineRecords();
  }

  // The title's marker value: its installation folder.
  static void registerTitle(const BrandApp& title, const std::wstring& folder) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, (L"Software\\Rapto\\" + wide(title.keyName())).c_str(),
                        0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    setString(key, L"INSTALL_PATH", folder);
  }

  // The pack's list of the titles it installed.
  static void setList(const std::vector<const BrandApp*>& titles) {
    std::wstring list;
    for (const BrandApp* title : titles) {
      if (!list.empty()) list += L",";
      list += wide(title->recordId());
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Hoshikage\\hkset", 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    setString(key, L"installed_package_list", list);
  }

 private:
  static void setString(HKEY key, const wchar_t* name, const std::wstring& text) {
    const LONG result =
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    ASSERT_EQ(result, ERROR_SUCCESS);
  }
};

class LauncherE2E : public testing::Test {
 protected:
  void SetUp() override {
    PackRegistry::clear();
    root_ = buildFolder() + L"e2e";
    edition_ = root_ + L"\\edition\\";
    deleteTree(root_);
    layOutEdition();
  }

  void TearDown() override { PackRegistry::clear(); }

  // The download edition: the launcher, stand-ins for the installer and the uninstaller, the
  // read-me, the volume markers and the data folder; and each title's program in its own
  // folder beside it, as an install would leave it.
  void layOutEdition() {
    makeFolders(edition_ + L"data");
    const std::wstring standIn = test_driver::programBesideTests(L"e2e_stand_in.exe");
    ASSERT_TRUE(CopyFileW(test_driver::programBesideTests(L"setup.exe").c_str(),
                          (edition_ + L"setup.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(standIn.c_str(), (edition_ + L"placer.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(standIn.c_str(), (edition_ + L"remover.exe").c_str(), FALSE));
    writeFile(edition_ + L"readme.htm", "<html><body>readme</body></html>\n");
    for (const char* volume : {"s1", "s2", "s3"}) {
      writeFile(edition_ + L"disc_" + fromUtf8(volume),
                std::string("hkset.E8DBEBED-4ED7-4A60-888F-320F91D34B7F.disc.") + volume);
    }
    for (const AppInfo* title : titleCatalogue()) {
      const auto* brand = static_cast<const BrandApp*>(title);
      const std::wstring folder = titleFolder(*brand);
      makeFolders(folder);
      ASSERT_TRUE(
          CopyFileW(standIn.c_str(), (folder + L"\\" + wide(brand->auxName())).c_str(), FALSE));
    }
  }

  std::wstring titleFolder(const BrandApp& title) const {
    return root_ + L"\\titles\\" + wide(title.recordId());
  }
  std::wstring titleProgram(const BrandApp& title) const {
    return titleFolder(title) + L"\\" + wide(title.auxName());
  }
  std::wstring launcherPath() const { return edition_ + L"setup.exe"; }

  // Starts the launcher as a double click would, but from another working directory, so that
  // nothing it starts can depend on that.
  std::unique_ptr<RunningProgram> startLauncher() {
    auto launcher = std::make_unique<RunningProgram>(launcherPath(), L"", buildFolder());
    EXPECT_TRUE(launcher->started());
    return launcher;
  }

  static bool isMenu(HWND window) { return test_driver::windowText(window) == kMenuCaption; }

  HWND waitForMenu(const RunningProgram& launcher) {
    HWND menu = launcher.waitForWindow(kTimeoutMs, isMenu);
    EXPECT_NE(menu, nullptr) << "the menu did not show";
    return menu;
  }

  static bool titleEnabled(HWND menu, int position) {
    return test_driver::isControlEnabled(menu, titleAt(position).controlId());
  }

  static std::vector<bool> titleStates(HWND menu) {
    std::vector<bool> states;
    for (int i = 0; i < titleCatalogue().count(); ++i) states.push_back(titleEnabled(menu, i));
    return states;
  }

  // Saves the screen the driver is at as <test>-<step>.png.
  void screenshot(HWND window, const wchar_t* step) {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::wstring path =
        buildFolder() + L"e2e-screens\\" + fromUtf8(test->name()) + L"-" + step + L".png";
    // Let the window finish painting what it just changed.
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(300);
    EXPECT_TRUE(test_driver::saveScreenshot(window, path))
        << platform::win32::fromWide(path.c_str()).toUtf8();
  }

  void expectEndsWithCode0(const RunningProgram& program) {
    DWORD exitCode = 99;
    ASSERT_TRUE(program.waitForExit(kTimeoutMs, &exitCode));
    EXPECT_EQ(exitCode, 0u);
  }

  std::wstring root_;
  std::wstring edition_;
};

TEST_F(LauncherE2E, NothingRegisteredOffersOnlyTheInstaller) {
  auto launcher = startLauncher();
  HWND menu = waitForMenu(*launcher);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(titleStates(menu), std::vector<bool>(7, false));
  EXPECT_TRUE(test_driver::isControlEnabled(menu, kInstall));
  EXPECT_FALSE(test_driver::isControlEnabled(menu, kUninstall));
  EXPECT_TRUE(test_driver::isControlEnabled(menu, kReadme));
  EXPECT_TRUE(test_driver::isControlEnabled(menu, kWebSite));
  EXPECT_EQ(test_driver::windowText(GetDlgItem(menu, kInstall)), L"インストール（アプリの追加）");
  EXPECT_EQ(test_driver::windowText(GetDlgItem(menu, kWebSite)), L"ほしかげ堂 ウェブサイトへ");
  screenshot(menu, L"menu");

  // A click on a disabled picture starts nothing.
  test_driver::mouseClick(menu, titleAt(0).controlId());
  Sleep(1000);
  EXPECT_FALSE(readStart(titleProgram(titleAt(0))).happened);
  EXPECT_TRUE(IsWindow(menu));
}

TEST_F(LauncherE2E, MenuFollowsTitlesRegisteredWhileItIsOpen) {
  auto launcher = startLauncher();
  HWND menu = waitForMenu(*launcher);
  ASSERT_NE(menu, nullptr);

  // Installed by other means: its own settings, but not in the pack's list.
  PackRegistry::registerTitle(titleAt(2), titleFolder(titleAt(2)));
  EXPECT_TRUE(test_driver::waitUntil(kFollowMs, [&] { return titleEnabled(menu, 2); }));
  Sleep(500);  // ten refreshes later the uninstaller is still not offered
  EXPECT_FALSE(test_driver::isControlEnabled(menu, kUninstall));
  EXPECT_EQ(titleStates(menu), (std::vector<bool>{false, false, true, false, false, false, false}));
  screenshot(menu, L"registered-not-listed");

  // Installed by the pack: settings and list.
  PackRegistry::registerTitle(titleAt(0), titleFolder(titleAt(0)));
  PackRegistry::setList({&titleAt(0)});
  const DWORD written = GetTickCount();
  EXPECT_TRUE(test_driver::waitUntil(kFollowMs, [&] {
    return titleEnabled(menu, 0) && test_driver::isControlEnabled(menu, kUninstall);
  }));
  RecordProperty("follow_ms", static_cast<int>(GetTickCount() - written));
  EXPECT_TRUE(test_driver::isControlEnabled(menu, kInstall));  // five titles still missing
  screenshot(menu, L"installed");

  // Every title registered: nothing left to install.
  for (int i = 0; i < 7; ++i) PackRegistry::registerTitle(titleAt(i), titleFolder(titleAt(i)));
  EXPECT_TRUE(test_driver::waitUntil(
      kFollowMs, [&] { return !test_driver::isControlEnabled(menu, kInstall); }));
  EXPECT_EQ(titleStates(menu), std::vector<bool>(7, true));
  screenshot(menu, L"all-registered");

  // Removed again, keys and list deleted; then one title back in a key made anew.
  PackRegistry::clear();
  EXPECT_TRUE(test_driver::waitUntil(kFollowMs, [&] {
    return titleStates(menu) == std::vector<bool>(7, false) &&
           !test_driver::isControlEnabled(menu, kUninstall);
  }));
  EXPECT_TRUE(test_driver::isControlEnabled(menu, kInstall));
  PackRegistry::registerTitle(titleAt(3), titleFolder(titleAt(3)));
  EXPECT_TRUE(test_driver::waitUntil(kFollowMs, [&] { return titleEnabled(menu, 3); }));
}

TEST_F(LauncherE2E, PictureStartsTheTitleInItsOwnFolder) {
  PackRegistry::registerTitle(titleAt(0), titleFolder(titleAt(0)) + L"\\");
  PackRegistry::setList({&titleAt(0)});
  auto launcher = startLauncher();
  HWND menu = waitForMenu(*launcher);
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(test_driver::waitUntil(kFollowMs, [&] { return titleEnabled(menu, 0); }));
  screenshot(menu, L"menu");

  test_driver::mouseClick(menu, titleAt(0).controlId());
  const Start start = waitForStart(titleProgram(titleAt(0)));
  ASSERT_TRUE(start.happened);
  EXPECT_EQ(start.arguments, L"");
  EXPECT_EQ(start.directory, titleFolder(titleAt(0)));
  EXPECT_TRUE(IsWindow(menu));  // the menu stays
}

TEST_F(LauncherE2E, InstallStartsTheInstallerWithTheLaunchersPath) {
  auto launcher = startLauncher();
  HWND menu = waitForMenu(*launcher);
  ASSERT_NE(menu, nullptr);
  test_driver::mouseClick(menu, kInstall);
  const Start start = waitForStart(edition_ + L"placer.exe");
  ASSERT_TRUE(start.happened);
  EXPECT_EQ(start.arguments, launcherPath());
  EXPECT_EQ(start.directory, edition_.substr(0, edition_.size() - 1));
  EXPECT_FALSE(readStart(edition_ + L"remover.exe").happened);
  EXPECT_TRUE(IsWindow(menu));
}

TEST_F(LauncherE2E, UninstallStartsTheUninstaller) {
  PackRegistry::registerTitle(titleAt(4), titleFolder(titleAt(4)));
  PackRegistry::setList({&titleAt(4)});
  auto launcher = startLauncher();
  HWND menu = waitForMenu(*launcher);
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(test_driver::waitUntil(
      kFollowMs, [&] { return test_driver::isControlEnabled(menu, kUninstall); }));
  test_driver::mouseClick(menu, kUninstall);
  const Start start = waitForStart(edition_ + L"remover.exe");
  ASSERT_TRUE(start.happened);
  EXPECT_EQ(start.arguments, L"");
  EXPECT_EQ(start.directory, edition_.substr(0, edition_.size() - 1));
  EXPECT_FALSE(readStart(edition_ + L"placer.exe").happened);
}

TEST_F(LauncherE2E, SecondLauncherLeavesAtOnceWithoutAWindow) {
  auto first = startLauncher();
  HWND menu = waitForMenu(*first);
  ASSERT_NE(menu, nullptr);
  auto second = startLauncher();
  bool sawWindow = false;
  DWORD exitCode = 99;
  ASSERT_TRUE(second->waitForExit(kTimeoutMs, &exitCode,
                                  [&] { sawWindow = sawWindow || !second->windows().empty(); }));
  EXPECT_EQ(exitCode, 0u);
  EXPECT_FALSE(sawWindow);
  EXPECT_TRUE(IsWindow(menu));
}

TEST_F(LauncherE2E, RunningInstallerIsReportedAndTheLauncherLeaves) {
  // A running installer, as far as the launcher can tell: its mutex exists.
  HANDLE installer =
      CreateMutexW(nullptr, TRUE, L"hkset.E8DBEBED-4ED7-4A60-888F-320F91D34B7F.placer");
  ASSERT_NE(installer, nullptr);
  auto launcher = startLauncher();
  HWND message = launcher->waitForWindow(kTimeoutMs);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(test_driver::windowText(message), L"error");
  const auto texts = test_driver::childTexts(message);
  EXPECT_NE(std::find(texts.begin(), texts.end(), L"関連プログラムが起動中です。"), texts.end());
  screenshot(message, L"message");

  bool sawMenu = false;
  test_driver::mouseClick(message, IDOK);
  DWORD exitCode = 99;
  ASSERT_TRUE(launcher->waitForExit(kTimeoutMs, &exitCode, [&] {
    for (HWND w : launcher->windows()) sawMenu = sawMenu || isMenu(w);
  }));
  EXPECT_EQ(exitCode, 0u);
  EXPECT_FALSE(sawMenu);
  ReleaseMutex(installer);
  CloseHandle(installer);
}

TEST_F(LauncherE2E, EscapeAndTheCloseBoxEndTheLauncherWithCode0) {
  {
    auto launcher = startLauncher();
    HWND menu = waitForMenu(*launcher);
    ASSERT_NE(menu, nullptr);
    test_driver::pressKey(menu, VK_ESCAPE);
    expectEndsWithCode0(*launcher);
  }
  {
    auto launcher = startLauncher();
    HWND menu = waitForMenu(*launcher);
    ASSERT_NE(menu, nullptr);
    PostMessageW(menu, WM_SYSCOMMAND, SC_CLOSE, 0);  // what the close box sends
    expectEndsWithCode0(*launcher);
  }
}

}  // namespace
