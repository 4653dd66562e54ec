// The signed programs still start under Windows: the loader takes a program with the
// signature appended. Run by tests/signing/signing_test.sh, which signs copies of the
// programs into the folder named by PACK_SIGNED_PROGRAMS.

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "tests/support/win32/process_driver.h"

namespace {

struct Program {
  const wchar_t* file;
  const char* name;
  const wchar_t* mainCaption;
};

// A program not in the folder (not built yet) is skipped.
const Program kPrograms[] = {
    {L"setup.exe", "setup", L"ほしかげ堂スペシャルパック セットアップ"},
    {L"placer.exe", "placer", L"ほしかげ堂スペシャルパック インストール"},
    {L"remover.exe", "remover", L"ほしかげ堂スペシャルパック アンインストール"},
};

const DWORD kTimeoutMs = 30000;

class SignedProgram : public testing::TestWithParam<Program> {};

TEST_P(SignedProgram, StartsAndShowsItsMainWindow) {
  const wchar_t* folder = _wgetenv(L"PACK_SIGNED_PROGRAMS");
  ASSERT_NE(folder, nullptr) << "PACK_SIGNED_PROGRAMS names no folder";
  const std::wstring path = std::wstring(folder) + L"\\" + GetParam().file;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "not built";

  test_driver::RunningProgram program(path, L"", folder);
  ASSERT_TRUE(program.started());
  // Found by its caption, not by process: a program may hand over to a copy of itself.
  HWND window = nullptr;
  ASSERT_TRUE(test_driver::waitUntil(kTimeoutMs, [&] {
    window = FindWindowW(nullptr, GetParam().mainCaption);
    return window != nullptr && IsWindowVisible(window);
  }));
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(test_driver::waitUntil(kTimeoutMs, [&] { return !IsWindow(window); }));
}

INSTANTIATE_TEST_SUITE_P(Programs, SignedProgram, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
