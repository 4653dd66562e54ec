// The Windows tests' folder-deleting helper: a test's clean-up must never reach through a link
// into a folder that is not the test's own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/windows_api.h"
#include "tests/support/platform_under_test.h"
#include "tests/support/win32/process_driver.h"

namespace {

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool writeFile(const std::wstring& path) {
  platform::win32::ScopedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid();
}

TEST(DeleteTree, RemovesALinkAndKeepsWhatItPointsTo) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring base =
      std::wstring(temp) + L"delete-tree-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring target = base + L"\\target";
  const std::wstring kept = target + L"\\kept.txt";
  const std::wstring doomed = base + L"\\doomed";
  CreateDirectoryW(base.c_str(), nullptr);
  ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
  ASSERT_TRUE(writeFile(kept));
  ASSERT_TRUE(CreateDirectoryW(doomed.c_str(), nullptr));
  if (!makeJunction(doomed + L"\\link", target)) {
    test_driver::deleteTree(base);
    GTEST_SKIP() << "this system makes no junctions";
  }

  struct Case {
    const char* what;
    std::wstring folder;  // what the helper is asked to delete
  };
  // The link as the folder itself, then as an entry of the folder.
  ASSERT_TRUE(makeJunction(base + L"\\link", target));
  for (const Case& c :
       {Case{"the folder is a link", base + L"\\link"}, Case{"the folder holds a link", doomed}}) {
    SCOPED_TRACE(c.what);
    test_driver::deleteTree(c.folder);
    EXPECT_FALSE(exists(c.folder));
    EXPECT_TRUE(exists(kept));
  }
  test_driver::deleteTree(base);
  EXPECT_FALSE(exists(base));
}

}  // namespace
