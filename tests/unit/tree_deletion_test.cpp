// Deleting a folder tree with administrator rights, on real files of the host sandbox.

#include "remover/tree_deletion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/host_platform.h"
#include "tests/unit/remover_titles.h"

namespace {

using remover_test::exists;
using remover_test::writeFile;

// A symbolic link in the sandbox; false where the host cannot make one (Windows builds).
bool makeLink(platform::host::HostPlatform& host, const DualString& target, const DualString& link,
              bool folder) {
  std::error_code error;
  if (folder) {
    std::filesystem::create_directory_symlink(host.files.hostPath(target),
                                              host.files.hostPath(link), error);
  } else {
    std::filesystem::create_symlink(host.files.hostPath(target), host.files.hostPath(link), error);
  }
  return !error;
}

class TreeDeletionTest : public testing::Test {
 protected:
  void SetUp() override { remover_test::setSystemFolders(host_); }

  bool deleteWithProgress(const DualString& path) {
    return deleteTree(path, [&](const DualString& shown) { progress_.push_back(shown.toUtf8()); });
  }

  platform::host::HostPlatform host_;
  std::vector<std::string> progress_;
};

TEST_F(TreeDeletionTest, DeletesEverythingBelowIncludingReadOnlyFiles) {
  writeFile(host_, u"D:\\Games\\t\\a.exe");
  writeFile(host_, u"D:\\Games\\t\\data\\deep\\b.arc");
  writeFile(host_, u"D:\\Games\\t\\data\\c.arc");
  host_.files.setReadOnly(u"D:\\Games\\t\\data\\c.arc", true);
  host_.files.makeDirectories(u"D:\\Games\\t\\empty");
  EXPECT_TRUE(deleteWithProgress(u"D:\\Games\\t"));
  EXPECT_FALSE(exists(host_, u"D:\\Games\\t"));
  EXPECT_TRUE(exists(host_, u"D:\\Games"));
  // The folder first, then each file as it goes.
  ASSERT_FALSE(progress_.empty());
  EXPECT_EQ(progress_.front(), "D:\\Games\\t");
  EXPECT_NE(std::find(progress_.begin(), progress_.end(), "D:\\Games\\t\\data\\c.arc"),
            progress_.end());
}

TEST_F(TreeDeletionTest, StopsAtAFileInUse) {
  writeFile(host_, u"D:\\Games\\t\\held.dat");
  host_.files.holdOpen(u"D:\\Games\\t\\held.dat");
  EXPECT_FALSE(deleteTree(u"D:\\Games\\t", [](const DualString&) {}));
  EXPECT_TRUE(exists(host_, u"D:\\Games\\t\\held.dat"));
}

TEST_F(TreeDeletionTest, LeavesDotFoldersAndSoTheirParent) {
  writeFile(host_, u"D:\\Games\\t\\.cache\\x");
  writeFile(host_, u"D:\\Games\\t\\y");
  EXPECT_FALSE(deleteTree(u"D:\\Games\\t", [](const DualString&) {}));
  EXPECT_TRUE(exists(host_, u"D:\\Games\\t\\.cache\\x"));
  EXPECT_FALSE(exists(host_, u"D:\\Games\\t\\y"));
}

TEST_F(TreeDeletionTest, NeverEntersALink) {
  // Links inside the tree, to a folder and to a file outside it, each guarding a canary.
  writeFile(host_, u"E:\\Outside\\canary.txt", "alive");
  writeFile(host_, u"D:\\Games\\t\\a.exe");
  host_.files.makeDirectories(u"D:\\Games\\t\\sub");
  if (!makeLink(host_, u"E:\\Outside", u"D:\\Games\\t\\sub\\link", true) ||
      !makeLink(host_, u"E:\\Outside\\canary.txt", u"D:\\Games\\t\\file-link", false)) {
    GTEST_SKIP() << "no symbolic links in this sandbox";
  }
  EXPECT_TRUE(deleteTree(u"D:\\Games\\t", [](const DualString&) {}));
  EXPECT_FALSE(exists(host_, u"D:\\Games\\t"));
  EXPECT_TRUE(exists(host_, u"E:\\Outside\\canary.txt"));

  // The folder to delete being a link itself: only the link goes.
  ASSERT_TRUE(makeLink(host_, u"E:\\Outside", u"D:\\Games\\t2", true));
  EXPECT_TRUE(deleteTree(u"D:\\Games\\t2", [](const DualString&) {}));
  EXPECT_FALSE(exists(host_, u"D:\\Games\\t2"));
  EXPECT_TRUE(exists(host_, u"E:\\Outside\\canary.txt"));
}

TEST_F(TreeDeletionTest, RefusesDriveRootsAndTheSystemsFoldersAndWhatLiesAboveThem) {
  // A canary in each protected folder (and below a drive root) must survive.
  const char16_t* refused[] = {
      u"D:\\",
      u"D:\\Games",  // a single backslash
      u"C:\\Windows",
      u"c:\\windows\\",
      u"C:\\Program Files",
      u"C:\\Program Files (x86)",
      u"C:\\Users",
      u"C:\\Users\\tester",
      u"C:\\Users\\tester\\AppData",  // above the application data
      u"C:\\Users\\tester\\AppData\\Local",
      u"C:\\Users\\tester\\AppData\\Roaming",
      u"C:\\ProgramData",
      u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs",
      u"C:\\Users\\tester\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu",
      u"C:\\Users\\tester\\AppData\\Local\\Temp",
      u"C:\\Users\\tester\\AppData\\Local\\..\\Local",  // the same, spelled otherwise
  };
  for (const char16_t* path : refused) {
    if (DualString(path).find(DualString(u"..")) < 0)
      writeFile(host_, pathJoin(path, u"canary.txt"));
  }
  writeFile(host_, u"D:\\Games\\canary.txt");
  for (const char16_t* path : refused) {
    SCOPED_TRACE(DualString(path).toUtf8());
    EXPECT_FALSE(deleteTree(path, [](const DualString&) {}));
  }
  for (const char16_t* path : refused) {
    if (DualString(path).find(DualString(u"..")) >= 0) continue;
    EXPECT_TRUE(exists(host_, pathJoin(path, u"canary.txt"))) << DualString(path).toUtf8();
  }
  EXPECT_TRUE(exists(host_, u"D:\\Games\\canary.txt"));

  // Folders below them are a title's to delete.
  const char16_t* allowed[] = {
      u"C:\\Program Files (x86)\\Hoshikage\\t",
      u"C:\\Users\\tester\\AppData\\Local\\VirtualStore\\Games\\t",
      u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\ほしかげ堂スペシャルパック",
  };
  for (const char16_t* path : allowed) {
    SCOPED_TRACE(DualString(path).toUtf8());
    writeFile(host_, pathJoin(path, u"file"));
    EXPECT_TRUE(deleteTree(path, [](const DualString&) {}));
    EXPECT_FALSE(exists(host_, path));
  }
}

TEST_F(TreeDeletionTest, RefusesALinkToASystemFolder) {
  writeFile(host_, u"C:\\Windows\\canary.txt");
  host_.files.makeDirectories(u"D:\\Games");
  if (!makeLink(host_, u"C:\\Windows", u"D:\\Games\\win", true)) {
    GTEST_SKIP() << "no symbolic links in this sandbox";
  }
  EXPECT_FALSE(deleteTree(u"D:\\Games\\win\\", [](const DualString&) {}));
  EXPECT_TRUE(exists(host_, u"C:\\Windows\\canary.txt"));
}

TEST(ProtectedFolders, APathAboveOrEqualIsRefusedOneBesideOrBelowIsNot) {
  const std::vector<DualString> folders = {u"C:\\Program Files", u"C:\\Users\\bob"};
  const struct {
    const char16_t* path;
    bool refused;
  } cases[] = {
      {u"C:\\Program Files", true},  {u"c:\\PROGRAM FILES\\", true},
      {u"C:\\Users", true},          {u"C:\\", true},
      {u"C:\\Program", false},       {u"C:\\Program Files\\x", false},
      {u"C:\\Users\\bobby", false},  {u"C:\\Users\\bob\\Desktop", false},
      {u"D:\\Program Files", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isAboveProtectedFolder(c.path, folders), c.refused) << DualString(c.path).toUtf8();
  }
}

}  // namespace
