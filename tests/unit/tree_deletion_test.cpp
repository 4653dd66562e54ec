// Deleting a folder tree with administrator rights, on real files of the host sandbox.

#include "remover/tree_deletion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/paths.h"
#include "platform/host/host_platform.h"
#include "platform/services.h"
#include "tests/unit/remover_titles.h"

namespace {

// The caller's rule when the test is about what deleteTree itself refuses.
const PlaceRule kAnywhere = [](const DualString&) { return true; };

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

  DeletionOutcome deleteWithProgress(const DualString& path) {
    return deleteTree(path, kAnywhere, [&](const DualString& shown) { progress_.push_back(shown.toUtf8()); });
  }

  platform::host::HostPlatform host_;
  std::vector<std::string> progress_;
};

TEST_F(TreeDeletionTest, DeletesEverythingBelowIncludingReadOnlyFilesAndDotFolders) {
  writeFile(host_, u"D:\\Games\\t\\a.exe");
  writeFile(host_, u"D:\\Games\\t\\data\\deep\\b.arc");
  writeFile(host_, u"D:\\Games\\t\\data\\c.arc");
  host_.files.setReadOnly(u"D:\\Games\\t\\data\\c.arc", true);
  host_.files.makeDirectories(u"D:\\Games\\t\\empty");
  // What games and their engines make: only "." and ".." are not entries.
  writeFile(host_, u"D:\\Games\\t\\.cache\\shaders.bin");
  writeFile(host_, u"D:\\Games\\t\\..save\\x");
  EXPECT_EQ(deleteWithProgress(u"D:\\Games\\t"), DeletionOutcome::kDeleted);
  EXPECT_FALSE(exists(host_, u"D:\\Games\\t"));
  EXPECT_TRUE(exists(host_, u"D:\\Games"));
  EXPECT_TRUE(host_.files.deletedAtRestart().empty());
  // The folder first, then each file as it goes.
  ASSERT_FALSE(progress_.empty());
  EXPECT_EQ(progress_.front(), "D:\\Games\\t");
  EXPECT_NE(std::find(progress_.begin(), progress_.end(), "D:\\Games\\t\\data\\c.arc"),
            progress_.end());
}

TEST_F(TreeDeletionTest, GoesOnPastFilesInUseAndLeavesThemAndTheirFoldersForTheRestart) {
  writeFile(host_, u"D:\\Games\\t\\a.exe");
  writeFile(host_, u"D:\\Games\\t\\data\\held.arc");
  writeFile(host_, u"D:\\Games\\t\\data\\after.arc");
  writeFile(host_, u"D:\\Games\\t\\data\\deep\\held.dat");
  writeFile(host_, u"D:\\Games\\t\\data\\deep\\z.dat");
  writeFile(host_, u"D:\\Games\\t\\other\\y.dat");
  writeFile(host_, u"D:\\Games\\t\\zz.txt");
  host_.files.holdOpen(u"D:\\Games\\t\\data\\held.arc");
  host_.files.holdOpen(u"D:\\Games\\t\\data\\deep\\held.dat");
  EXPECT_EQ(deleteWithProgress(u"D:\\Games\\t"), DeletionOutcome::kAtRestart);
  for (const char16_t* gone :
       {u"D:\\Games\\t\\a.exe", u"D:\\Games\\t\\data\\after.arc",
        u"D:\\Games\\t\\data\\deep\\z.dat", u"D:\\Games\\t\\other", u"D:\\Games\\t\\zz.txt"}) {
    EXPECT_FALSE(exists(host_, gone)) << DualString(gone).toUtf8();
  }
  EXPECT_TRUE(exists(host_, u"D:\\Games\\t\\data\\held.arc"));
  EXPECT_TRUE(exists(host_, u"D:\\Games\\t\\data\\deep\\held.dat"));
  // Each folder after what it holds, so that it is empty when its turn comes at restart.
  const std::vector<std::string>& later = host_.files.deletedAtRestart();
  auto at = [&](const std::string& path) {
    return std::find(later.begin(), later.end(), path) - later.begin();
  };
  ASSERT_EQ(later.size(), 5u);
  EXPECT_LT(at("D:\\Games\\t\\data\\deep\\held.dat"), at("D:\\Games\\t\\data\\deep"));
  EXPECT_LT(at("D:\\Games\\t\\data\\deep"), at("D:\\Games\\t\\data"));
  EXPECT_LT(at("D:\\Games\\t\\data\\held.arc"), at("D:\\Games\\t\\data"));
  EXPECT_EQ(later.back(), "D:\\Games\\t");
}

// Windows deletes at the restart by path, after every account has had its chance: a file in
// use is left to it only when no other account can change a folder on its way. In a protected
// title folder, a sub-folder another account can change (and a protected one inside it) loses
// that; a protected sibling keeps it.
TEST(TreeDeletionRights, AFolderAnotherAccountCanChangeLeavesNothingBelowItToTheRestart) {
  using platform::host::HostRights;
  namespace others = platform::host::others;
  const HostRights changeable[] = {
      HostRights{"mallory", 0, 0},
      HostRights{"Administrators", others::kChange, 0},
      HostRights{"Administrators", others::kRemoveEntries, 0},
  };
  for (const HostRights& rights : changeable) {
    SCOPED_TRACE("data owned by " + rights.owner + ", others' rights " +
                 std::to_string(rights.self));
    platform::host::HostPlatform host;
    remover_test::setSystemFolders(host);
    for (const char16_t* file : {u"D:\\Games\\t\\a.exe", u"D:\\Games\\t\\data\\held.arc",
                                 u"D:\\Games\\t\\data\\deep\\held.dat",
                                 u"D:\\Games\\t\\other\\held.dat"}) {
      writeFile(host, file);
    }
    host.files.setRights(u"D:\\Games", HostRights{});
    host.files.setRights(u"D:\\Games\\t\\data", rights);
    host.files.setRights(u"D:\\Games\\t\\data\\deep", HostRights{});
    for (const char16_t* held : {u"D:\\Games\\t\\data\\held.arc",
                                 u"D:\\Games\\t\\data\\deep\\held.dat",
                                 u"D:\\Games\\t\\other\\held.dat"}) {
      host.files.holdOpen(held);
    }
    std::vector<DualString> left;
    EXPECT_EQ(deleteTree(u"D:\\Games\\t", kAnywhere, [](const DualString&) {}, &left),
              DeletionOutcome::kFailed);
    EXPECT_FALSE(exists(host, u"D:\\Games\\t\\a.exe"));
    const std::vector<std::string>& later = host.files.deletedAtRestart();
    for (const std::string& path : later) {
      EXPECT_EQ(path.rfind("D:\\Games\\t\\data\\", 0), std::string::npos) << path;
    }
    EXPECT_NE(std::find(later.begin(), later.end(), "D:\\Games\\t\\other\\held.dat"), later.end());
    std::vector<std::string> named;
    for (const DualString& path : left) named.push_back(path.toUtf8());
    for (const char* unscheduled : {"D:\\Games\\t\\data\\held.arc",
                                    "D:\\Games\\t\\data\\deep\\held.dat"}) {
      EXPECT_NE(std::find(named.begin(), named.end(), unscheduled), named.end()) << unscheduled;
    }
  }
}

// The host file system, but the system refuses every deletion at restart.
class NoRestartDeletion : public platform::host::HostFileSystem {
 public:
  using HostFileSystem::HostFileSystem;
  bool deleteAtRestart(const DualString&) override { return false; }
};

TEST_F(TreeDeletionTest, AFileInUseThatCannotBeScheduledEitherIsAFailure) {
  writeFile(host_, u"D:\\Games\\t\\held.dat");
  writeFile(host_, u"D:\\Games\\t\\other.dat");
  NoRestartDeletion files(host_.files.sandbox());
  files.holdOpen(u"D:\\Games\\t\\held.dat");
  platform::Services services = platform::installed();
  services.files = &files;
  const platform::Services before = platform::install(services);
  EXPECT_EQ(deleteTree(u"D:\\Games\\t", kAnywhere, [](const DualString&) {}), DeletionOutcome::kFailed);
  platform::install(before);
  EXPECT_TRUE(exists(host_, u"D:\\Games\\t\\held.dat"));
  EXPECT_FALSE(exists(host_, u"D:\\Games\\t\\other.dat"));
}

// One failure stops nothing else: a folder that cannot be listed keeps what it holds while
// the entries beside it go, and an entry that cannot be scheduled for the restart does not
// keep the later ones from being scheduled. Either way the deletion failed.
TEST_F(TreeDeletionTest, AFolderThatCannotBeListedOrScheduledStopsNothingElse) {
  for (const std::string failing : {"list", "delete at restart"}) {
    SCOPED_TRACE(failing);
    platform::host::HostPlatform host;
    remover_test::setSystemFolders(host);
    const std::vector<DualString> files = {u"D:\\Games\\t\\a\\x.dat", u"D:\\Games\\t\\b\\y.dat",
                                           u"D:\\Games\\t\\c.dat", u"D:\\Games\\t\\d\\z.dat"};
    for (const DualString& file : files) writeFile(host, file);
    writeFile(host, u"D:\\Games\\t\\a\\held.dat");
    writeFile(host, u"D:\\Games\\t\\b\\held.dat");
    host.files.holdOpen(u"D:\\Games\\t\\a\\held.dat");
    host.files.holdOpen(u"D:\\Games\\t\\b\\held.dat");
    // The first such call below the folder fails, as the system would refuse it.
    DualString failed;
    host.files.atEveryCall([&](const std::string& step, const DualString& path) {
      if (step != failing || !failed.isEmpty() || path == DualString(u"D:\\Games\\t")) return;
      failed = path;
      host.files.failCall(1);
    });
    EXPECT_EQ(deleteTree(u"D:\\Games\\t", kAnywhere, [](const DualString&) {}),
              DeletionOutcome::kFailed);
    host.files.atEveryCall({});
    ASSERT_FALSE(failed.isEmpty());
    for (const DualString& file : files) {
      const bool keptByTheFailure = failing == "list" && isPathBelow(file, failed);
      EXPECT_EQ(exists(host, file), keptByTheFailure) << file.toUtf8();
    }
    // What is left goes at the restart, but for the entry that could not be scheduled: each
    // held file (unless its folder was never listed), its folder, and the folder deleted.
    const std::vector<std::string>& later = host.files.deletedAtRestart();
    EXPECT_EQ(later.size(), 4u);
    if (failing != "list") {
      EXPECT_EQ(std::find(later.begin(), later.end(), failed.toUtf8()), later.end());
    }
    ASSERT_FALSE(later.empty());
    EXPECT_EQ(later.back(), "D:\\Games\\t");
  }
}

TEST_F(TreeDeletionTest, DeletesATreeDeeperThanTheOldPathLimit) {
#ifdef _WIN32
  // The sandbox reaches its files through the C run time, which keeps the old limit there; the
  // Windows tier deletes such a tree with the real calls (RemovalOnWindows).
  GTEST_SKIP() << "the sandbox has the path limit in the Windows build";
#endif
  DualString deep(u"D:\\Games\\t");
  for (int level = 0; level < 8; ++level) {
    deep = pathJoin(deep, DualString(u"folder-with-a-long-name-") +
                              DualString::fromUtf8(std::to_string(level).c_str()) +
                              DualString(u"-abcdefghijklmnopqrstuvwxyz"));
  }
  ASSERT_GT(deep.length(), 300);
  writeFile(host_, pathJoin(deep, u"save.dat"));
  writeFile(host_, pathJoin(deep, u".cache\\x"));
  EXPECT_EQ(deleteTree(u"D:\\Games\\t", kAnywhere, [](const DualString&) {}), DeletionOutcome::kDeleted);
  EXPECT_FALSE(exists(host_, u"D:\\Games\\t"));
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
  EXPECT_EQ(deleteTree(u"D:\\Games\\t", kAnywhere, [](const DualString&) {}), DeletionOutcome::kDeleted);
  EXPECT_FALSE(exists(host_, u"D:\\Games\\t"));
  EXPECT_TRUE(exists(host_, u"E:\\Outside\\canary.txt"));

  // The folder to delete being a link itself: only the link goes.
  ASSERT_TRUE(makeLink(host_, u"E:\\Outside", u"D:\\Games\\t2", true));
  EXPECT_EQ(deleteTree(u"D:\\Games\\t2", kAnywhere, [](const DualString&) {}), DeletionOutcome::kDeleted);
  EXPECT_FALSE(exists(host_, u"D:\\Games\\t2"));
  EXPECT_TRUE(exists(host_, u"E:\\Outside\\canary.txt"));
}

// The folder to delete is a link reached through another link: the link that cannot go now
// is left to the restart under the path that was judged (where its folder really is), not
// under the one it was named by.
TEST_F(TreeDeletionTest, ALinkLeftForTheRestartIsScheduledAtThePathThatWasJudged) {
  host_.files.makeDirectories(u"E:\\Outside");
  host_.files.makeDirectories(u"D:\\Real\\Games");
  if (!makeLink(host_, u"E:\\Outside", u"D:\\Real\\Games\\t", true) ||
      !makeLink(host_, u"D:\\Real", u"D:\\Short", true)) {
    GTEST_SKIP() << "no symbolic links in this sandbox";
  }
  host_.files.holdOpen(u"D:\\Real\\Games\\t");
  const PlaceRule belowGames = [](const DualString& resolved) {
    return isPathBelow(resolved, u"D:\\Real\\Games");
  };
  EXPECT_EQ(deleteTree(u"D:\\Short\\Games\\t", belowGames, [](const DualString&) {}),
            DeletionOutcome::kAtRestart);
  EXPECT_EQ(host_.files.deletedAtRestart(), std::vector<std::string>{"D:\\Real\\Games\\t"});
}

// The folder to delete is a link, and a folder on the way to it is swapped for a link to
// another program's folder (where an entry of the same path lies) at each call in turn: the
// entry deleted is the one in the folder that was judged, never the other program's.
TEST_F(TreeDeletionTest, TheFolderHoldingALinkIsJudgedAndUsedByOneHandle) {
  const auto lay = [&](platform::host::HostPlatform& host) {
    writeFile(host, u"E:\\Victim\\Sub\\t", "alive");
    host.files.makeDirectories(u"E:\\Outside");
    host.files.makeDirectories(u"D:\\Games\\Sub");
    return makeLink(host, u"E:\\Outside", u"D:\\Games\\Sub\\t", true);
  };
  const PlaceRule belowGames = [](const DualString& resolved) {
    return isPathBelow(resolved, u"D:\\Games");
  };
  if (!lay(host_)) GTEST_SKIP() << "no symbolic links in this sandbox";
  int calls = -host_.files.calls();
  EXPECT_EQ(deleteTree(u"D:\\Games\\Sub\\t", belowGames, [](const DualString&) {}),
            DeletionOutcome::kDeleted);
  calls += host_.files.calls();
  ASSERT_GT(calls, 1);
  for (int n = 1; n <= calls; ++n) {
    SCOPED_TRACE("swapped at call " + std::to_string(n));
    platform::host::HostPlatform host;
    remover_test::setSystemFolders(host);
    ASSERT_TRUE(lay(host));
    int count = 0;
    host.files.atEveryCall([&](const std::string&, const DualString&) {
      if (++count != n) return;
      std::filesystem::rename(host.files.hostPath(u"D:\\Games"),
                              host.files.hostPath(u"D:\\Games-away"));
      makeLink(host, u"E:\\Victim", u"D:\\Games", true);
    });
    deleteTree(u"D:\\Games\\Sub\\t", belowGames, [](const DualString&) {});
    host.files.atEveryCall(nullptr);
    EXPECT_TRUE(exists(host, u"E:\\Victim\\Sub\\t"));
  }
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
    EXPECT_EQ(deleteTree(path, kAnywhere, [](const DualString&) {}), DeletionOutcome::kFailed);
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
    EXPECT_EQ(deleteTree(path, kAnywhere, [](const DualString&) {}), DeletionOutcome::kDeleted);
    EXPECT_FALSE(exists(host_, path));
  }
}

TEST_F(TreeDeletionTest, RefusesALinkToASystemFolder) {
  writeFile(host_, u"C:\\Windows\\canary.txt");
  host_.files.makeDirectories(u"D:\\Games");
  if (!makeLink(host_, u"C:\\Windows", u"D:\\Games\\win", true)) {
    GTEST_SKIP() << "no symbolic links in this sandbox";
  }
  EXPECT_EQ(deleteTree(u"D:\\Games\\win\\", kAnywhere, [](const DualString&) {}), DeletionOutcome::kFailed);
  EXPECT_TRUE(exists(host_, u"C:\\Windows\\canary.txt"));
}

// Each protected folder by itself: only that one is known to the system, so nothing else
// (a folder inside it that is protected too) can be what refuses it.
TEST(ProtectedFolders, EachFolderIsRefusedOnItsOwnAndAFolderBesideItIsNot) {
  using platform::SpecialFolder;
  const struct {
    const char* name;
    std::optional<SpecialFolder> folder;  // none: the temporary folder
    const char16_t* path;
  } rows[] = {
      {"Windows", SpecialFolder::Windows, u"D:\\Machine\\Windows"},
      {"Program Files", SpecialFolder::ProgramFiles, u"D:\\Machine\\Program Files"},
      {"Program Files (x86)", SpecialFolder::ProgramFilesX86, u"D:\\Machine\\Program Files (x86)"},
      {"64-bit Program Files", SpecialFolder::ProgramFiles64, u"D:\\Machine\\Program Files 64"},
      {"the user's profile", SpecialFolder::Profile, u"D:\\Machine\\Users\\tester"},
      {"all profiles", SpecialFolder::ProfilesRoot, u"D:\\Machine\\Users"},
      {"local application data", SpecialFolder::LocalAppData, u"D:\\Machine\\Local"},
      {"roaming application data", SpecialFolder::RoamingAppData, u"D:\\Machine\\Roaming"},
      {"common application data", SpecialFolder::CommonAppData, u"D:\\Machine\\ProgramData"},
      {"the user's Programs", SpecialFolder::Programs, u"D:\\Machine\\Programs"},
      {"all users' Programs", SpecialFolder::CommonPrograms, u"D:\\Machine\\Common Programs"},
      {"the temporary folder", std::nullopt, u"D:\\Machine\\Temp"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    platform::host::HostPlatform host;
    host.files.setTemporaryFolder(u"");
    if (row.folder) {
      host.shell.setSpecialFolder(*row.folder, row.path);
    } else {
      host.files.setTemporaryFolder(DualString(row.path) + DualString(u"\\"));
    }
    writeFile(host, pathJoin(row.path, u"canary.txt"));
    writeFile(host, u"D:\\Machine\\Beside\\file.txt");
    EXPECT_EQ(deleteTree(row.path, kAnywhere, [](const DualString&) {}), DeletionOutcome::kFailed);
    EXPECT_TRUE(exists(host, pathJoin(row.path, u"canary.txt")));
    EXPECT_EQ(deleteTree(u"D:\\Machine\\Beside", kAnywhere, [](const DualString&) {}),
              DeletionOutcome::kDeleted);
  }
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
