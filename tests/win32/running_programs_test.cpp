// The running programs as the system lists them, with real processes: a started program is
// found by its full path, whether the system tells the path (Windows Vista on) or the
// program's list of modules does (the way on Windows XP), and is gone from the list once it
// has ended.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/title_catalogue.h"
#include "edition/title_files.h"
#include "platform/win32/process.h"
#include "tests/support/win32/process_driver.h"

namespace {

using test_driver::RunningProgram;

const DWORD kTimeoutMs = 30000;

bool samePath(const DualString& a, const std::wstring& b) {
  return _wcsicmp(platform::win32::wide(a), b.c_str()) == 0;
}

int timesListed(const std::vector<DualString>& paths, const std::wstring& program) {
  return static_cast<int>(std::count_if(paths.begin(), paths.end(),
                                        [&](const DualString& p) { return samePath(p, program); }));
}

TEST(RunningPrograms, AStartedProgramIsListedByItsPathUntilItEnds) {
  // The sample title under a title's program name, in a folder whose name the code page 1252
  // cannot hold, as an installed title runs.
  const BrandApp& title = *static_cast<const BrandApp*>(titleCatalogue().at(1));
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder =
      std::wstring(temp) + L"実行中のアプリ-" + std::to_wstring(GetCurrentProcessId());
  test_driver::deleteTree(folder);
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring program =
      folder + L"\\" + platform::win32::wide(DualString::fromUtf8(titleProgramName(title).c_str()));
  ASSERT_TRUE(CopyFileW(test_driver::programBesideTests(L"sample_title.exe").c_str(),
                        program.c_str(), FALSE));

  platform::win32::Win32Process process;
  wchar_t own[MAX_PATH];
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  DWORD id = 0;
  {
    RunningProgram game(program, L"", folder);
    ASSERT_TRUE(game.started());
    id = game.id();
    ASSERT_NE(game.waitForWindow(kTimeoutMs), nullptr) << "the program did not show its window";
    const std::vector<DualString> paths = process.runningProgramPaths();
    EXPECT_EQ(timesListed(paths, program), 1);
    EXPECT_EQ(timesListed(paths, own), 1) << "this program is not listed";
    EXPECT_TRUE(samePath(platform::win32::programPathFromModuleList(id), program))
        << platform::win32::programPathFromModuleList(id).toUtf8();
  }
  EXPECT_TRUE(test_driver::waitUntil(
      kTimeoutMs, [&] { return timesListed(process.runningProgramPaths(), program) == 0; }));
  EXPECT_TRUE(platform::win32::programPathFromModuleList(id).isEmpty());
  test_driver::deleteTree(folder);
}

}  // namespace
