// The Windows tests' folder-deleting helper: a test's clean-up must never reach through a link
// into a folder that is not the test's own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/windows_api.h"
#include "tests/support/win32/process_driver.h"
// After <windows.h>, which it needs:
#include <winioctl.h>

namespace {

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool writeFile(const std::wstring& path) {
  platform::win32::ScopedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid();
}

// Makes the empty folder `link` a junction to `target`: the mount-point reparse data is the
// NT path of the target and an empty print name.
bool makeJunction(const std::wstring& link, const std::wstring& target) {
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  const std::wstring ntTarget = L"\\??\\" + target;
  const WORD targetBytes = static_cast<WORD>(ntTarget.size() * sizeof(wchar_t));
  // ReparseTag, ReparseDataLength, Reserved, then the mount point's four offsets and lengths
  // and its path buffer: the target and an empty print name, each with its NUL.
  const WORD dataBytes = static_cast<WORD>(4 * sizeof(WORD) + targetBytes + 2 * sizeof(wchar_t));
  std::vector<BYTE> buffer(8 + dataBytes, 0);
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  const WORD header[6] = {dataBytes, 0, 0, targetBytes, static_cast<WORD>(targetBytes + 2), 0};
  memcpy(buffer.data(), &tag, sizeof tag);
  memcpy(buffer.data() + 4, header, sizeof header);
  memcpy(buffer.data() + 16, ntTarget.c_str(), targetBytes);
  platform::win32::ScopedHandle folder(
      CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  DWORD returned = 0;
  return folder.valid() &&
         DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                         static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr) &&
         (GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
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
