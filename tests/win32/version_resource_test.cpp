// The programs' version resources as Windows reads them: what Explorer's properties and the
// elevation prompt show.

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/win32/process_driver.h"

namespace {

// A row does double duty: file both locates the program and is the expected OriginalFilename, and
// internalName is both an expected string and the name of the test case.
struct Program {
  const wchar_t* file;
  const wchar_t* internalName;
  const wchar_t* description;
};

// One row per program that carries the pack's version resource. A program not built (yet) is
// skipped.
const Program kPrograms[] = {
    {L"setup.exe", L"setup", L"セットアップ"},
    {L"placer.exe", L"placer", L"インストーラー"},
    {L"remover.exe", L"remover", L"アンインストーラー"},
};

// The project's version ("1.2.3") as the four numbers of the fixed part.
std::vector<DWORD> versionNumbers(const char* text) {
  std::vector<DWORD> numbers;
  std::istringstream in(text);
  // A part that does not begin with a number makes std::stoul throw, which fails the test.
  for (std::string part; std::getline(in, part, '.');) numbers.push_back(std::stoul(part));
  // The fixed part has four numbers, so "1.2.3" becomes 1, 2, 3, 0; parts past the fourth are
  // dropped.
  numbers.resize(4, 0);
  return numbers;
}

// Each char becomes one wchar_t with no code page conversion, which is right for ASCII only.
std::wstring widen(const char* ascii) { return std::wstring(ascii, ascii + strlen(ascii)); }

class VersionResource : public testing::TestWithParam<Program> {};

TEST_P(VersionResource, IsJapaneseUtf16WithThePacksNamesAndVersion) {
  const Program& program = GetParam();
  const std::wstring path = test_driver::programBesideTests(program.file);
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "not built";

  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
  // VerQueryValueW hands out pointers into this buffer, so it must stay alive and unchanged while
  // value is read.
  std::vector<BYTE> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

  struct Translation {
    WORD language;
    WORD codePage;
  };
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &value, &length));
  // The length is in bytes here: one language and code page pair takes 4, and a second pair would
  // make it 8.
  ASSERT_EQ(length, sizeof(Translation));  // one language only
  EXPECT_EQ(static_cast<Translation*>(value)->language, 0x0411);
  EXPECT_EQ(static_cast<Translation*>(value)->codePage, 1200);

  const std::wstring version = widen(PACK_VERSION);
  const std::pair<const wchar_t*, std::wstring> strings[] = {
      {L"CompanyName", L"ほしかげ堂"},
      {L"ProductName", L"ほしかげ堂スペシャルパック"},
      {L"FileDescription", program.description},
      {L"FileVersion", version},
      {L"ProductVersion", version},
      {L"LegalCopyright", L"Copyright © 2026 ほしかげ堂"},
      {L"OriginalFilename", program.file},
      {L"InternalName", program.internalName},
  };
  for (const auto& [name, expected] : strings) {
    SCOPED_TRACE(testing::Message() << name);
    // The block's name is the translation checked above in hexadecimal: language 0411, then code
    // page 04B0, which is 1200.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\041104B0\\") + name;
    ASSERT_TRUE(VerQueryValueW(info.data(), query.c_str(), &value, &length));
    // The comparison reads up to the terminating null, so length, which counts characters for a
    // string, is not needed.
    EXPECT_EQ(static_cast<const wchar_t*>(value), expected);
  }

  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  const std::vector<DWORD> n = versionNumbers(PACK_VERSION);
  // Two 16-bit numbers share each DWORD, the earlier one in the high half: 1.2.3 gives 0x00010002
  // here and 0x00030000 in the low part.
  EXPECT_EQ(fixed->dwFileVersionMS, n[0] << 16 | n[1]);
  EXPECT_EQ(fixed->dwFileVersionLS, n[2] << 16 | n[3]);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

INSTANTIATE_TEST_SUITE_P(Programs, VersionResource, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& row) {
                           // GoogleTest takes only ASCII letters, digits and underscores in these
                           // names, so the file name with its dot would not do. Copying wchar_t to
                           // char one by one keeps such names intact.
                           return std::string(
                               row.param.internalName,
                               row.param.internalName + wcslen(row.param.internalName));
                         });

}  // namespace
