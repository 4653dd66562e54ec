// The installer's window as a person meets it: the real placer.exe, started by the real
// launcher's install button from a folder laid out like the download edition, or on its own
// with the prefix's CD/DVD drive X:. The driver reads the controls, ticks titles with the mouse,
// answers the drive dialogs and saves a screenshot of each screen (build/win64/e2e-screens).
// PlacerWithoutCdDrive runs in a prefix without any CD/DVD drive (tests/e2e/without_cd_drive.sh).
// The prompt for a missing disc appears only during a run; it is shown here in this program,
// which carries the installer's resources, over the same drive.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/data_volumes.h"
#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "placer/placer_dlg.h"
#include "placer/texts.h"
#include "platform/win32/windows_api.h"
#include "tests/support/win32/process_driver.h"
#include "tests/support/win32/screenshot.h"
#include "ui/win32/dialog_runner.h"

#include <shlobj.h>

namespace {

using test_driver::buildFolder;
using test_driver::RunningProgram;

const DWORD kTimeoutMs = 30000;
const wchar_t kMainCaption[] = L"ほしかげ堂スペシャルパック インストール";
const wchar_t kMessageCaption[] = L"インストール";
const wchar_t kLauncherCaption[] = L"ほしかげ堂スペシャルパック セットアップ";
const int kLauncherInstall = 1024;
const int kSizeEstimate = 1057;
const int kTargetDir = 1033;
const int kExecute = 1030;
const int kSelectAll = 1058;
const int kDriveList = 1055;
const int kInsertMessage = 1050;

std::wstring wide(const DualString& s) { return reinterpret_cast<const wchar_t*>(s.wide()); }

// build/win64/ (with the backslash): the folder above the programs' bin folder.
void writeFile(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(path.c_str(), std::ios::binary);
  out << bytes;
}

// The folder that drive X: of the prefix shows as its disc (./x makes X: a CD/DVD drive).
std::wstring cdromFolder() {
  wchar_t prefix[MAX_PATH] = L"";
  if (GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH) == 0) return L"";
  std::wstring path = std::wstring(L"Z:") + prefix + L"/cdrom";
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

// The top-level window of any process with this caption, and the process that shows it.
HWND findWindow(const wchar_t* caption) { return FindWindowW(L"#32770", caption); }

HWND waitForWindow(const wchar_t* caption) {
  HWND found = nullptr;
  test_driver::waitUntil(kTimeoutMs, [&] {
    found = findWindow(caption);
    return found != nullptr && IsWindowVisible(found);
  });
  return found;
}

// The process that shows the window, opened so that its end can be waited for.
class WindowsProcess {
 public:
  explicit WindowsProcess(HWND window) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    process_ = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  }
  ~WindowsProcess() {
    if (process_ != nullptr) CloseHandle(process_);
  }
  WindowsProcess(const WindowsProcess&) = delete;
  WindowsProcess& operator=(const WindowsProcess&) = delete;

  // Its exit code once it ended; 99 when it did not end in time.
  DWORD waitForExit() const {
    DWORD code = 99;
    if (process_ != nullptr && WaitForSingleObject(process_, kTimeoutMs) == WAIT_OBJECT_0) {
      GetExitCodeProcess(process_, &code);
    }
    return code;
  }

 private:
  HANDLE process_ = nullptr;
};

std::wstring controlText(HWND dialog, int id) {
  return test_driver::windowText(GetDlgItem(dialog, id));
}

class PlacerE2E : public testing::Test {
 protected:
  void SetUp() override {
    clearRegistry();
    cdrom_ = cdromFolder();
    ASSERT_FALSE(cdrom_.empty()) << "WINEPREFIX is not set";
    ejectDisc();
  }
  void TearDown() override {
    // Whatever a failed test left open.
    for (const wchar_t* caption : {kMainCaption, kLauncherCaption}) {
      while (HWND left = findWindow(caption)) {
        DWORD processId = 0;
        GetWindowThreadProcessId(left, &processId);
        if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId)) {
          TerminateProcess(process, 1);
          WaitForSingleObject(process, kTimeoutMs);
          CloseHandle(process);
        }
      }
    }
    ejectDisc();
    clearRegistry();
  }

  // No title registered: the installer offers all seven.
  static void clearRegistry() {
    for (const AppInfo* title : titleCatalogue()) {
      const auto* brand = static_cast<const BrandApp*>(title);
      RegDeleteKeyW(HKEY_CURRENT_USER, (L"Software\\Rapto\\" + wide(brand->keyName())).c_str());
    }
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Hoshikage\\hkset", KEY_WOW64_32KEY, 0);
    test_driver::deleteMachineRecords();
  }

  // Disc 1 in drive X: its marker and its data folder.
  void insertDisc1() {
    CreateDirectoryW(cdrom_.c_str(), nullptr);
    CreateDirectoryW((cdrom_ + L"\\data").c_str(), nullptr);
    const DataVolume& s1 = dataVolumes()[0];
    writeFile(cdrom_ + L"\\" + wide(s1.markerFile), s1.markerText);
  }
  void ejectDisc() { test_driver::deleteTree(cdrom_); }

  // The download edition: the real launcher and installer, a stand-in uninstaller, the read-me,
  // the three volume markers and the data folder.
  std::wstring layOutEdition() {
    const std::wstring edition = buildFolder() + L"e2e-placer\\edition\\";
    test_driver::deleteTree(buildFolder() + L"e2e-placer");
    CreateDirectoryW((buildFolder() + L"e2e-placer").c_str(), nullptr);
    CreateDirectoryW(edition.c_str(), nullptr);
    CreateDirectoryW((edition + L"data").c_str(), nullptr);
    for (const wchar_t* program : {L"setup.exe", L"placer.exe"}) {
      EXPECT_TRUE(CopyFileW(test_driver::programBesideTests(program).c_str(),
                            (edition + program).c_str(), FALSE));
    }
    EXPECT_TRUE(CopyFileW(test_driver::programBesideTests(L"e2e_stand_in.exe").c_str(),
                          (edition + L"remover.exe").c_str(), FALSE));
    writeFile(edition + L"readme.htm", "<html><body>readme</body></html>\n");
    for (int v = 0; v < kDataVolumeCount; ++v) {
      writeFile(edition + wide(dataVolumes()[v].markerFile), dataVolumes()[v].markerText);
    }
    return edition;
  }

  // Saves the screen the driver is at as <test>-<step>.png and names the file in the output.
  void screenshot(HWND window, const std::wstring& step) {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::wstring path = buildFolder() + L"e2e-screens\\" +
                              wide(DualString::fromUtf8(test->name())) + L"-" + step + L".png";
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(300);
    const std::string name = platform::win32::fromWide(path.c_str()).toUtf8();
    EXPECT_TRUE(test_driver::saveScreenshot(window, path)) << name;
    std::printf("screenshot: %s\n", name.c_str());
  }

  std::wstring cdrom_;
};

TEST_F(PlacerE2E, LauncherStartsTheInstallerWithTheEditionsTitles) {
  const std::wstring edition = layOutEdition();
  RunningProgram launcher(edition + L"setup.exe", L"", buildFolder());
  ASSERT_TRUE(launcher.started());
  HWND menu = launcher.waitForWindow(
      kTimeoutMs, [](HWND w) { return test_driver::windowText(w) == kLauncherCaption; });
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(test_driver::waitUntil(
      kTimeoutMs, [&] { return test_driver::isControlEnabled(menu, kLauncherInstall); }));
  Sleep(500);  // the menu painted once, so the click lands on the button
  test_driver::mouseClick(menu, kLauncherInstall);

  // Folder mode: the markers lie beside the launcher, so no drive is asked for.
  HWND main = waitForWindow(kMainCaption);
  ASSERT_NE(main, nullptr) << "the installer's window did not show";
  EXPECT_EQ(findWindow(kMessageCaption), nullptr);
  for (const AppInfo* title : titleCatalogue()) {
    EXPECT_EQ(controlText(main, title->controlId()), wide(title->displayName()));
    EXPECT_TRUE(test_driver::isControlEnabled(main, title->controlId()));
  }
  EXPECT_EQ(controlText(main, kTargetDir), L"C:\\ほしかげ堂スペシャルパック");
  EXPECT_EQ(controlText(main, kSizeEstimate), L"");
  EXPECT_FALSE(test_driver::isControlEnabled(main, kExecute));
  // AutoPlay asks the window in front whether a disc inserted now may start its program.
  EXPECT_EQ(SendMessageW(main, RegisterWindowMessageW(L"QueryCancelAutoPlay"), 0, 0), 1);
  screenshot(main, L"idle");

  // The estimate follows the ticks.
  test_driver::mouseClick(main, titleCatalogue().at(0)->controlId());
  EXPECT_TRUE(test_driver::waitUntil(kTimeoutMs, [&] {
    return controlText(main, kSizeEstimate) == L"予想インストールサイズ : 809 MB";
  })) << platform::win32::fromWide(controlText(main, kSizeEstimate).c_str()).toUtf8();
  test_driver::mouseClick(main, titleCatalogue().at(3)->controlId());
  EXPECT_TRUE(test_driver::waitUntil(kTimeoutMs, [&] {
    return controlText(main, kSizeEstimate) == L"予想インストールサイズ : 2.8 GB";
  })) << platform::win32::fromWide(controlText(main, kSizeEstimate).c_str()).toUtf8();
  EXPECT_TRUE(test_driver::isControlEnabled(main, kExecute));
  EXPECT_EQ(IsDlgButtonChecked(main, kSelectAll), static_cast<UINT>(BST_UNCHECKED));
  screenshot(main, L"ticked");

  WindowsProcess placer(main);
  test_driver::pressKey(main, VK_ESCAPE);
  EXPECT_EQ(placer.waitForExit(), 0u);
  EXPECT_TRUE(IsWindow(menu));  // the launcher stays
}

TEST_F(PlacerE2E, WithoutArgumentItTakesTheOnlyCdDriveWithoutAsking) {
  ASSERT_EQ(GetDriveTypeW(L"X:\\"), static_cast<UINT>(DRIVE_CDROM))
      << "drive X: of the Wine prefix is not a CD/DVD drive; ./x sets it up";
  insertDisc1();
  RunningProgram placer(test_driver::programBesideTests(L"placer.exe"), L"");
  ASSERT_TRUE(placer.started());
  HWND first = placer.waitForWindow(kTimeoutMs);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(GetDlgItem(first, kExecute), nullptr) << "a question came first";
  HWND main = waitForWindow(kMainCaption);
  ASSERT_NE(main, nullptr);
  Sleep(500);
  EXPECT_EQ(placer.windows().size(), 1u);
  PostMessageW(main, WM_CLOSE, 0, 0);
  DWORD exitCode = 99;
  ASSERT_TRUE(placer.waitForExit(kTimeoutMs, &exitCode));
  EXPECT_EQ(exitCode, 0u);
}

// Run by tests/e2e/without_cd_drive.sh in a prefix whose drive X: is taken out.
TEST(PlacerWithoutCdDrive, NoDriveIsReportedAndDecliningTheChoiceEndsWithCode0) {
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    const wchar_t root[] = {letter, L':', L'\\', 0};
    ASSERT_NE(GetDriveTypeW(root), static_cast<UINT>(DRIVE_CDROM))
        << "this test needs a prefix without CD/DVD drives";
  }
  RunningProgram placer(test_driver::programBesideTests(L"placer.exe"), L"");
  ASSERT_TRUE(placer.started());
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  auto shot = [&](HWND window, const wchar_t* step) {
    const std::wstring path = buildFolder() + L"e2e-screens\\" +
                              wide(DualString::fromUtf8(test->name())) + L"-" + step + L".png";
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(300);
    const std::string name = platform::win32::fromWide(path.c_str()).toUtf8();
    EXPECT_TRUE(test_driver::saveScreenshot(window, path)) << name;
    std::printf("screenshot: %s\n", name.c_str());
  };

  // 181, with the product caption.
  HWND noDrive = placer.waitForWindow(kTimeoutMs);
  ASSERT_NE(noDrive, nullptr);
  EXPECT_EQ(test_driver::windowText(noDrive), kMainCaption);
  const auto texts = test_driver::childTexts(noDrive);
  EXPECT_NE(std::find(texts.begin(), texts.end(), L"インストール元ドライブが存在しません。"),
            texts.end());
  shot(noDrive, L"181");
  test_driver::mouseClick(noDrive, IDOK);

  // 180, its own caption, every letter offered, A: selected.
  HWND choice = nullptr;
  ASSERT_TRUE(test_driver::waitUntil(kTimeoutMs, [&] {
    for (HWND w : placer.windows()) {
      if (GetDlgItem(w, kDriveList) != nullptr) choice = w;
    }
    return choice != nullptr;
  }));
  EXPECT_EQ(test_driver::windowText(choice), kMessageCaption);
  EXPECT_EQ(SendDlgItemMessageW(choice, kDriveList, CB_GETCOUNT, 0, 0), 26);
  EXPECT_EQ(SendDlgItemMessageW(choice, kDriveList, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(controlText(choice, IDCANCEL), L"インストールしない");
  shot(choice, L"180");

  bool sawMain = false;
  test_driver::mouseClick(choice, IDCANCEL);
  DWORD exitCode = 99;
  ASSERT_TRUE(placer.waitForExit(kTimeoutMs, &exitCode, [&] {
    for (HWND w : placer.windows()) sawMain = sawMain || GetDlgItem(w, kExecute) != nullptr;
  }));
  EXPECT_EQ(exitCode, 0u);
  EXPECT_FALSE(sawMain);
}

// The prompt for a missing volume as the run shows it: the real prompt over the empty drive X:,
// with no system box about the empty drive. Giving up tells the run to show 175.
TEST_F(PlacerE2E, PromptAsksForTheMissingVolumeUntilGivenUp) {
  platform::win32::installServices();
  ui::win32::installDialogRunner();
  // The run asks through the window, as in an install.
  PlacerDlg window;
  RunLog log;
  InstallSettings settings;
  settings.sourceRoot = u"X:";
  InstallRun dialog(window, log, settings);
  const DataVolume& s2 = dataVolumes()[1];
  std::wstring text;
  LRESULT autoPlayAnswer = 0;
  std::thread user([&] {
    HWND prompt = nullptr;
    test_driver::waitUntil(kTimeoutMs, [&] {
      prompt = findWindow(kMainCaption);
      return prompt != nullptr && GetDlgItem(prompt, kInsertMessage) != nullptr &&
             IsWindowVisible(prompt);
    });
    if (prompt == nullptr) return;
    text = controlText(prompt, kInsertMessage);
    autoPlayAnswer = SendMessageW(prompt, RegisterWindowMessageW(L"QueryCancelAutoPlay"), 0, 0);
    screenshot(prompt, L"174");
    test_driver::clickButton(prompt, IDCANCEL);
  });
  const bool present =
      dialog.checkDataVolume(DualString::fromUtf8(s2.label), s2.markerFile, s2.markerText);
  user.join();
  EXPECT_FALSE(present);
  EXPECT_EQ(dialog.failureDialog(), 175);
  EXPECT_EQ(autoPlayAnswer, 1);  // a disc inserted now starts no AutoPlay program
  EXPECT_EQ(text,
            L"ほしかげ堂スペシャルパック データ(s2) が見つかりません。データを確認してください。");
}

// A run started as the title's entry's "Modify" starts it, with no source recorded (or one that
// is gone): the system's folder browser asks for the source, with a title that says what to
// choose; the edition's folder chosen there is the source.
TEST_F(PlacerE2E, ModifyWithoutItsSourceAsksForItWithTheFolderBrowser) {
  platform::win32::installServices();
  ui::win32::installDialogRunner();
  // A folder near the root, which the browser reaches in a few steps: the volumes and the
  // title's archive.
  const std::wstring edition = L"C:\\modify-source\\";
  test_driver::deleteTree(L"C:\\modify-source");
  CreateDirectoryW(edition.c_str(), nullptr);
  CreateDirectoryW((edition + L"data").c_str(), nullptr);
  for (int v = 0; v < kDataVolumeCount; ++v) {
    writeFile(edition + wide(dataVolumes()[v].markerFile), dataVolumes()[v].markerText);
  }
  const AppInfo& title = *titleCatalogue().at(0);
  writeFile(edition + L"data\\" + wide(title.archiveName()), "an archive");
  const std::wstring logFile = buildFolder() + L"e2e-screens\\modify-source.log";
  DeleteFileW(logFile.c_str());
  RunLog log;
  ASSERT_TRUE(log.open(platform::win32::fromWide(logFile.c_str())));
  PlacerDlg window(&log);
  window.sourceFromRecord = {&title};
  std::vector<std::wstring> texts;
  std::thread user([&] {
    HWND browser = nullptr;
    test_driver::waitUntil(kTimeoutMs, [&] {
      browser = nullptr;
      EnumWindows(
          [](HWND w, LPARAM found) WINAPI -> BOOL {
            DWORD process = 0;
            GetWindowThreadProcessId(w, &process);
            if (process != GetCurrentProcessId() || !IsWindowVisible(w) ||
                FindWindowExW(w, nullptr, L"SysTreeView32", nullptr) == nullptr) {
              return TRUE;
            }
            *reinterpret_cast<HWND*>(found) = w;
            return FALSE;
          },
          reinterpret_cast<LPARAM>(&browser));
      return browser != nullptr;
    });
    if (browser == nullptr) return;
    texts = test_driver::childTexts(browser);
    screenshot(browser, L"source-browser");
    const std::wstring folder = edition.substr(0, edition.size() - 1);
    SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(folder.c_str()));
    Sleep(300);
    screenshot(browser, L"source-chosen");
    test_driver::clickButton(browser, IDOK);
  });
  window.findSource();
  user.join();
  EXPECT_NE(std::find(texts.begin(), texts.end(), wide(DualString(placer_texts::kSourceBrowseTitle))),
            texts.end());
  EXPECT_EQ(wide(window.sourceRoot), edition);
  test_driver::deleteTree(L"C:\\modify-source");
}

}  // namespace
