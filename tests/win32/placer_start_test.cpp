// The installer's start-up against real processes and real named mutexes under Windows.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/program_exclusion.h"
#include "tests/support/win32/process_driver.h"

namespace {

using test_driver::MutexHeldElsewhere;
using test_driver::RunningProgram;

const wchar_t kMainCaption[] = L"ほしかげ堂スペシャルパック インストール";
// Bounds each wait separately, in milliseconds: a test that waits for a window and then for the
// exit can take up to 60 seconds.
const DWORD kTimeoutMs = 30000;

std::wstring placerPath() { return test_driver::programBesideTests(L"placer.exe"); }

bool isMainDialog(HWND window) { return test_driver::windowText(window) == kMainCaption; }

// WM_CLOSE is posted, not sent, so a hung installer cannot block the test; the timed wait decides.
// A failed ASSERT leaves only this helper, not the calling test.
void closeAndExpectExitCode0(RunningProgram& program, HWND window) {
  PostMessageW(window, WM_CLOSE, 0, 0);
  // Starts at a value other than 0, so a code that was never filled in cannot pass as success.
  DWORD exitCode = 99;
  ASSERT_TRUE(program.waitForExit(kTimeoutMs, &exitCode));
  EXPECT_EQ(exitCode, 0u);
}

TEST(PlacerStart, ShowsItsMainDialogAndEndsWithCode0WhenClosed) {
  for (int round = 0; round < 2; ++round) {  // after a close, a new installer can start
    SCOPED_TRACE(round);
    RunningProgram placer(placerPath(), L"");
    ASSERT_TRUE(placer.started());
    HWND main = placer.waitForWindow(kTimeoutMs, isMainDialog);
    ASSERT_NE(main, nullptr);
    // No run is going on: a log-off may go ahead.
    EXPECT_NE(SendMessageW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), 0);
    closeAndExpectExitCode0(placer, main);
  }
}

TEST(PlacerStart, SecondInstallerVanishesWithoutAWindow) {
  RunningProgram first(placerPath(), L"");
  // The second installer starts only once the first shows its dialog, so it is settled which of
  // the two has to give way.
  HWND main = first.waitForWindow(kTimeoutMs, isMainDialog);
  ASSERT_NE(main, nullptr);

  RunningProgram second(placerPath(), L"");
  bool sawWindow = false;
  DWORD exitCode = 99;
  ASSERT_TRUE(second.waitForExit(kTimeoutMs, &exitCode,
                                 [&] { sawWindow = sawWindow || !second.windows().empty(); }));
  EXPECT_EQ(exitCode, 0u);
  EXPECT_FALSE(sawWindow);
  closeAndExpectExitCode0(first, main);
}

TEST(PlacerStart, RunningUninstallerIsReportedAndInstallerEnds) {
  MutexHeldElsewhere remover(kRemoverMutex);
  RunningProgram placer(placerPath(), L"");
  // Without a filter any window is accepted, the main dialog too; the exact caption compared below
  // tells them apart.
  HWND message = placer.waitForWindow(kTimeoutMs);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(test_driver::windowText(message), L"インストール");
  const auto texts = test_driver::childTexts(message);
  EXPECT_NE(std::find(texts.begin(), texts.end(), L"関連プログラムが起動中です。"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), L"OK"), texts.end());

  bool sawMain = false;
  test_driver::clickButton(message, IDOK);
  DWORD exitCode = 99;
  // Exit code 0 alone proves little, since a normal close gives it too, so the wait also watches
  // for the main dialog.
  ASSERT_TRUE(placer.waitForExit(kTimeoutMs, &exitCode, [&] {
    for (HWND w : placer.windows()) sawMain = sawMain || isMainDialog(w);
  }));
  EXPECT_EQ(exitCode, 0u);
  EXPECT_FALSE(sawMain);
}

TEST(PlacerStart, RunningLauncherDoesNotKeepTheInstallerFromStarting) {
  MutexHeldElsewhere setup(kSetupMutex);
  RunningProgram placer(placerPath(), L"");
  HWND main = placer.waitForWindow(kTimeoutMs, isMainDialog);
  ASSERT_NE(main, nullptr);
  closeAndExpectExitCode0(placer, main);
}

}  // namespace
