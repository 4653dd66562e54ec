// How the launcher names its folder and the folder a start runs in.

#include "setup/program_starts.h"

#include <gtest/gtest.h>

#include "platform/host/host_platform.h"

namespace {

// The result runs up to and including the last backslash, so a file name can be appended directly.
// Without a backslash, even for an empty path, it is a lone backslash and not an empty text.
TEST(ProgramStarts, DirectoryPartKeepsTheLastBackslash) {
  const struct {
    const char16_t* path;
    const char* directory;
  } cases[] = {
      {u"E:\\pack\\setup.exe", "E:\\pack\\"},
      {u"D:\\setup.exe", "D:\\"},
      {u"\\\\server\\share\\setup.exe", "\\\\server\\share\\"},
      {u"setup.exe", "\\"},
      {u"", "\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(DualString(c.path).toUtf8());
    EXPECT_EQ(directoryPart(c.path).toUtf8(), c.directory);
  }
}

// Unlike directoryPart, the folder given to the shell has no trailing backslash, and its forward
// slashes are turned round: "E:/pack/sub/readme.htm" runs in "E:\pack\sub", while the file itself
// is passed on with its slashes as written.
TEST(ProgramStarts, StartsRunInTheFolderOfWhatTheyStart) {
  const struct {
    const char16_t* path;
    const char* directory;
  } cases[] = {
      {u"E:\\pack\\placer.exe", "E:\\pack"},
      {u"D:\\placer.exe", "D:"},  // the drive alone: its current folder, the root
      {u"E:/pack/sub/readme.htm", "E:\\pack\\sub"},
      {u"\\placer.exe", "\\placer.exe"},  // no text before the only backslash: kept whole
      {u"placer.exe", "placer.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(DualString(c.path).toUtf8());
    // A new host for each path keeps opened() down to the one start checked below.
    platform::host::HostPlatform host;
    EXPECT_TRUE(shellOpen(c.path, u"-x"));
    ASSERT_EQ(host.shell.opened().size(), 1u);
    EXPECT_EQ(host.shell.opened()[0].file, DualString(c.path).toUtf8());
    EXPECT_EQ(host.shell.opened()[0].parameters, "-x");
    EXPECT_EQ(host.shell.opened()[0].directory, c.directory);
  }
}

TEST(ProgramStarts, FailedStartIsReportedAsFalse) {
  platform::host::HostPlatform host;
  host.shell.setOpenSucceeds(false);
  EXPECT_FALSE(openFile(u"E:\\pack\\remover.exe"));
  EXPECT_FALSE(openWebSite(u"https://www.hoshikage.example/"));
  host.shell.setOpenSucceeds(true);
  EXPECT_TRUE(openWebSite(u"https://www.hoshikage.example/"));
  // Failed starts are recorded too, so the one that succeeded is the third entry, at index 2. A
  // web address has no folder to run in, hence the empty directory.
  ASSERT_EQ(host.shell.opened().size(), 3u);
  EXPECT_EQ(host.shell.opened()[2].directory, "");
}

TEST(ProgramStarts, PathsWithBlanksAreQuotedAsOneWord) {
  EXPECT_EQ(asOneWord(u"E:\\pack\\setup.exe").toUtf8(), "E:\\pack\\setup.exe");
  EXPECT_EQ(asOneWord(u"C:\\My Games\\setup.exe").toUtf8(), "\"C:\\My Games\\setup.exe\"");
  // A tab separates words just as a space does, so it calls for quotes as well.
  EXPECT_EQ(asOneWord(u"C:\\a\tb\\setup.exe").toUtf8(), "\"C:\\a\tb\\setup.exe\"");
  // What the installer makes of it: its first word is the whole path again.
  PtrList<DualString> words;
  asOneWord(u"C:\\My Games\\setup.exe").splitCommandLine(words);
  ASSERT_EQ(words.count(), 1);
  EXPECT_EQ(words.at(0)->toUtf8(), "C:\\My Games\\setup.exe");
}

TEST(ProgramStarts, ModuleDirectoryIsTheLaunchersFolder) {
  platform::host::HostPlatform host;
  host.process.setModulePath(u"F:\\download\\pack\\setup.exe");
  EXPECT_EQ(modulePath().toUtf8(), "F:\\download\\pack\\setup.exe");
  // The same rule as directoryPart: the last backslash stays.
  EXPECT_EQ(moduleDirectory().toUtf8(), "F:\\download\\pack\\");
}

}  // namespace
