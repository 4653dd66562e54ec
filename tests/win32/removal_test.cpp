// The removal's tree deletion on the real file system: paths past the old length limit, and a
// file held open without sharing it for deletion, which the system is asked to delete when it
// restarts.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/file_system.h"
#include "platform/win32/windows_api.h"
#include "remover/tree_deletion.h"
#include "tests/support/platform_under_test.h"
#include "tests/support/win32/restart_deletions.h"

namespace {

// The caller's rule when the test is about what deleteTree itself refuses.
const PlaceRule kAnywhere = [](const DualString&) { return true; };

using platform::win32::ScopedHandle;

std::wstring longForm(const std::wstring& path) { return L"\\\\?\\" + path; }

bool exists(const std::wstring& path) {
  return GetFileAttributesW(longForm(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool writeFile(const std::wstring& path) {
  ScopedHandle file(CreateFileW(longForm(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid();
}

class RemovalOnWindows : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    base_ = std::wstring(temp) + L"removal-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(base_.c_str(), nullptr);
  }
  void TearDown() override {
    test_driver::forgetDeletionsAtRestartBelow(base_);
    platform_.reset();
    // What a test left (a held file, once released) goes with the plain Win32 calls.
    removeAll(base_);
  }

  static void removeAll(const std::wstring& folder) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(longForm(folder + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring child = folder + L"\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          removeAll(child);
        } else {
          DeleteFileW(longForm(child).c_str());
        }
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    RemoveDirectoryW(longForm(folder).c_str());
  }

  std::unique_ptr<PlatformUnderTest> platform_ = makePlatform("win32");
  std::wstring base_;
};

TEST_F(RemovalOnWindows, DeletesATreeDeeperThanThePathLimit) {
  std::wstring deep = base_ + L"\\title";
  ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
  for (int level = 0; deep.size() < 400; ++level) {
    deep += L"\\folder-with-a-long-name-" + std::to_wstring(level) + L"-abcdefghijklmnopqrstuvwxyz";
    ASSERT_TRUE(CreateDirectoryW(longForm(deep).c_str(), nullptr));
  }
  ASSERT_TRUE(writeFile(deep + L"\\save.dat"));
  ASSERT_TRUE(CreateDirectoryW(longForm(deep + L"\\.cache").c_str(), nullptr));
  ASSERT_TRUE(writeFile(deep + L"\\.cache\\x"));
  const DualString title = platform::win32::fromWide((base_ + L"\\title").c_str());
  EXPECT_EQ(deleteTree(title, kAnywhere, [](const DualString&) {}), DeletionOutcome::kDeleted);
  EXPECT_FALSE(exists(base_ + L"\\title"));
}

TEST_F(RemovalOnWindows, AFileHeldByAnotherProgramIsDeletedAtRestartWithItsFolders) {
  const std::wstring title = base_ + L"\\title";
  ASSERT_TRUE(CreateDirectoryW(title.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((title + L"\\data").c_str(), nullptr));
  ASSERT_TRUE(writeFile(title + L"\\game.exe"));
  ASSERT_TRUE(writeFile(title + L"\\data\\held.arc"));
  ASSERT_TRUE(writeFile(title + L"\\data\\free.arc"));
  {
    // Held as a program that reads it holds it: shared for reading, not for deletion.
    ScopedHandle held(CreateFileW((title + L"\\data\\held.arc").c_str(), GENERIC_READ,
                                  FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.valid());
    EXPECT_TRUE(platform::files().isInUse(
        platform::win32::fromWide((title + L"\\data\\held.arc").c_str())));
    EXPECT_EQ(deleteTree(platform::win32::fromWide(title.c_str()), kAnywhere, [](const DualString&) {}),
              DeletionOutcome::kAtRestart);
  }
  EXPECT_FALSE(exists(title + L"\\game.exe"));
  EXPECT_FALSE(exists(title + L"\\data\\free.arc"));
  EXPECT_TRUE(exists(title + L"\\data\\held.arc"));
  EXPECT_FALSE(
      platform::files().isInUse(platform::win32::fromWide((title + L"\\data\\held.arc").c_str())));

  // Read back from the system's own list: the file before its folders.
  const std::vector<std::wstring> deletions = test_driver::deletionsAtRestart();
  auto at = [&](const std::wstring& path) {
    return std::find_if(
               deletions.begin(), deletions.end(),
               [&](const std::wstring& d) { return _wcsicmp(d.c_str(), path.c_str()) == 0; }) -
           deletions.begin();
  };
  const auto file = at(title + L"\\data\\held.arc");
  const auto data = at(title + L"\\data");
  const auto folder = at(title);
  ASSERT_LT(static_cast<size_t>(file), deletions.size()) << "the held file is not in the list";
  ASSERT_LT(static_cast<size_t>(data), deletions.size());
  ASSERT_LT(static_cast<size_t>(folder), deletions.size());
  EXPECT_LT(file, data);
  EXPECT_LT(data, folder);
}

// A link (a junction) inside a title's folder goes as a link and its target stays. Wine cannot
// open its links as themselves: there the link stays too, left to the restart with its folder,
// and nothing behind it goes.
TEST_F(RemovalOnWindows, ALinkInsideATitleFolderGoesAsALinkAndItsTargetStays) {
  const std::wstring target = base_ + L"\\target";
  const std::wstring title = base_ + L"\\title";
  ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
  ASSERT_TRUE(writeFile(target + L"\\kept.txt"));
  ASSERT_TRUE(CreateDirectoryW(title.c_str(), nullptr));
  ASSERT_TRUE(writeFile(title + L"\\game.exe"));
  if (!makeJunction(title + L"\\saves", target)) GTEST_SKIP() << "this system makes no links";
  const DeletionOutcome outcome =
      deleteTree(platform::win32::fromWide(title.c_str()), kAnywhere, [](const DualString&) {});
  EXPECT_TRUE(exists(target + L"\\kept.txt"));
  EXPECT_FALSE(exists(title + L"\\game.exe"));
  if (outcome == DeletionOutcome::kDeleted) {
    EXPECT_FALSE(exists(title));
  } else {
    EXPECT_EQ(outcome, DeletionOutcome::kAtRestart);
    EXPECT_TRUE(removeLink(title + L"\\saves"));
  }
  EXPECT_TRUE(exists(target + L"\\kept.txt"));
}

// Wine has no path length limit, so the test above passes there with or without the long
// form; which paths get it is checked here.
TEST(LongPathForm, LongFullPathsGetItShortOnesAndOnesTheSystemMustCleanDoNot) {
  const std::wstring folder(250, L'a');
  const struct {
    std::wstring path;
    std::wstring expected;
  } cases[] = {
      {L"C:\\Games\\t", L"C:\\Games\\t"},
      {L"C:\\" + folder, L"\\\\?\\C:\\" + folder},
      {L"\\\\server\\share\\" + folder, L"\\\\?\\UNC\\server\\share\\" + folder},
      {L"\\\\?\\C:\\" + folder, L"\\\\?\\C:\\" + folder},
      {L"C:\\x\\..\\" + folder, L"C:\\x\\..\\" + folder},
      {L"C:\\x\\.\\" + folder, L"C:\\x\\.\\" + folder},
      {L"C:/x/" + folder, L"C:/x/" + folder},
      {L"relative\\" + folder, L"relative\\" + folder},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::win32::longForm(platform::win32::fromWide(c.path.c_str())), c.expected)
        << platform::win32::fromWide(c.path.c_str()).toUtf8().substr(0, 40);
  }
}

}  // namespace
