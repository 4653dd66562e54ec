/*
 * Runs one set of file behaviour checks on each platform that platformNames() lists, then a second
 * set on the sandbox alone. In the first set the fixture builds a platform from the test's
 * parameter, and the tests reach it through platform::files() and platform::shell(), so they work
 * only while the fixture holds that platform. Paths are handed out and remembered by the fixture,
 * which removes them afterwards in reverse order. The second set owns its HostPlatform and calls
 * its file system directly, which gives it faults to inject: failing calls, a full disk, changed
 * reads and a power loss. Both sets judge a FileResult by its truth value or by its error code.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/services.h"
#include "tests/support/platform_under_test.h"

namespace {

namespace os_error = platform::os_error;
namespace file_attribute = platform::file_attribute;
using platform::FileResult;
using platform::OpenFile;

// The iterator pair sets the length, so zero bytes inside the data are kept and no terminator is
// needed.
std::string text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The same file behaviour on every file system: the sandbox and, on Windows, the real one.
// Each test works in a scratch folder and deletes what it made, so the folder can go.
class FileSystemContract : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    platform_ = makePlatform(GetParam());
    root_ = platform_->scratchFolder();
  }
  // Walks the remembered paths backwards, so what lies in a folder goes before the folder itself.
  // A test therefore has to ask path() for a folder before it asks for anything inside it. Results
  // are ignored here, as a test may have deleted an entry already or never made it.
  void TearDown() override {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      // Comes first because a read-only file refuses to be deleted.
      platform::files().setNormalAttributes(*it);
      // deleteFile refuses a folder, and that failure is what leads on to removeDirectory. For a
      // path that no longer exists both calls simply fail.
      if (!platform::files().deleteFile(*it)) platform::files().removeDirectory(*it);
    }
    // Goes last, since the removals above still work through this platform.
    platform_.reset();
  }

  // A path in the scratch folder, remembered for the clean-up.
  DualString path(const char16_t* name) {
    // Remembered before anything is created there, so a test that stops half way is still cleaned
    // up. The caller gets a copy, as a later push_back may move the stored elements.
    made_.push_back(root_ + DualString(u"\\") + name);
    return made_.back();
  }

  // Writes a whole file through the write-through handle.
  void writeFile(const DualString& file, const std::string& bytes) {
    std::unique_ptr<OpenFile> open;
    ASSERT_TRUE(platform::files().openWriteThrough(file, &open));
    uint32_t written = 0;
    ASSERT_TRUE(open->write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written));
    ASSERT_EQ(bytes.size(), written);
    // Closed explicitly so that a failure on closing is noticed, which the destructor could not
    // report.
    ASSERT_TRUE(open->close());
  }

  // Returns at most the first 4096 bytes, so it suits short files only. It opens for writing too:
  // a read-only file or one held open gives "<cannot open>", and a missing file in an existing
  // folder is made and reads as "".
  std::string readFile(const DualString& file) {
    std::unique_ptr<OpenFile> open;
    if (!platform::files().openWriteThrough(file, &open)) return "<cannot open>";
    std::vector<uint8_t> bytes(4096);
    uint32_t read = 0;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this method has to return
    // a string.
    EXPECT_TRUE(open->read(bytes.data(), static_cast<uint32_t>(bytes.size()), &read));
    bytes.resize(read);
    return text(bytes);
  }

  std::unique_ptr<PlatformUnderTest> platform_;
  DualString root_;
  // In the order path() was called, which the clean-up relies on; a path may be listed although
  // nothing was ever made there.
  std::vector<DualString> made_;
};

TEST_P(FileSystemContract, WritesFlushesMovesBackAndReadsTheSameBlock) {
  const DualString file = path(u"block.bin");
  std::unique_ptr<OpenFile> open;
  ASSERT_TRUE(platform::files().openWriteThrough(file, &open));
  const std::string first = "first block;";
  const std::string second = "second block";
  uint32_t count = 0;
  ASSERT_TRUE(open->write(first.data(), static_cast<uint32_t>(first.size()), &count));
  ASSERT_TRUE(open->write(second.data(), static_cast<uint32_t>(second.size()), &count));
  // The count is that of the last call alone: 12 here, not the 24 bytes of both writes together.
  EXPECT_EQ(second.size(), count);
  ASSERT_TRUE(open->flush());
  // Both blocks are 12 bytes long, so the position goes from 24 back to 12, the start of the
  // second block, and the read below brings it to 24 again.
  ASSERT_TRUE(open->moveBack(static_cast<uint32_t>(second.size())));
  std::vector<uint8_t> back(second.size());
  ASSERT_TRUE(open->read(back.data(), static_cast<uint32_t>(back.size()), &count));
  EXPECT_EQ(second, text(back));
  // The position is again at the end: reading on gives nothing.
  ASSERT_TRUE(open->read(back.data(), 1, &count));
  EXPECT_EQ(0u, count);
  // Has to come before readFile, which opens the file for writing a second time and would be
  // refused while this handle is open.
  ASSERT_TRUE(open->close());
  EXPECT_EQ(first + second, readFile(file));
  EXPECT_FALSE(platform::files().isDirectory(file));
}

TEST_P(FileSystemContract, OpeningKeepsAnExistingFileUntilItsEndIsSet) {
  const DualString file = path(u"longer.txt");
  writeFile(file, "0123456789");
  writeFile(file, "abc");
  // The second opening starts at position 0 and replaces three bytes; the other seven of the first
  // text remain.
  EXPECT_EQ("abc3456789", readFile(file));

  std::unique_ptr<OpenFile> open;
  ASSERT_TRUE(platform::files().openWriteThrough(file, &open));
  uint32_t written = 0;
  ASSERT_TRUE(open->write("xy", 2, &written));
  // The end is set at the current position. Two bytes were written from the start, so the file
  // shrinks from 10 bytes to 2.
  ASSERT_TRUE(open->setEndOfFile());
  ASSERT_TRUE(open->close());
  EXPECT_EQ("xy", readFile(file));
}

// The disk reader takes any offset and length, whole sectors or not, and stops at the file's
// end; it sees what is written after it was opened, once flushed.
TEST_P(FileSystemContract, TheDiskReaderReadsAnyRangeUpToTheEnd) {
  const DualString file = path(u"disk.bin");
  // 12388 bytes: three full blocks of 4096 and a last one of 100, so that the end of the file
  // falls inside a block.
  std::string bytes(3 * 4096 + 100, '\0');
  // i * 7 alone would repeat every 256 bytes, and a read from the wrong block would look right.
  // The second term shifts the pattern: byte 0 is 0, while byte 4096 is 16.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  std::unique_ptr<OpenFile> open;
  ASSERT_TRUE(platform::files().openWriteThrough(file, &open));
  uint32_t written = 0;
  // Only 4097 bytes are there when the reader is opened, one byte into the second block. The
  // remaining 8291 follow afterwards, so the reader has to notice both the rest of that block and
  // the new end.
  ASSERT_TRUE(open->write(bytes.data(), 4096 + 1, &written));
  ASSERT_TRUE(open->flush());
  std::unique_ptr<platform::DiskReader> disk;
  ASSERT_TRUE(open->openDiskReader(&disk));
  ASSERT_TRUE(open->write(bytes.data() + written, static_cast<uint32_t>(bytes.size()) - written,
                          &written));
  ASSERT_TRUE(open->flush());
  // Offset, length and the bytes that should come back. 4095+2 crosses a block border; 5000+10000
  // runs past the end and gives 12388 - 5000 = 7388; a read at 12388, exactly the end, succeeds
  // with 0 bytes.
  const struct {
    uint32_t offset, length, expected;
  } cases[] = {{0, 10, 10},          {1, 4095, 4095},         {4095, 2, 2},
               {4096, 4096, 4096},   {5000, 10000, 3 * 4096 + 100 - 5000},
               {0, 3 * 4096 + 100, 3 * 4096 + 100}, {3 * 4096 + 100, 10, 0}, {3 * 4096 + 99, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    const uint8_t* back = nullptr;
    // Starts at a value that no case expects, so a read that leaves it untouched cannot pass for
    // one that gave 0 bytes.
    uint32_t read = 99;
    // The reader hands out a pointer and fills no buffer of the caller's, so the bytes are
    // compared at once, before the next read.
    ASSERT_TRUE(disk->read(c.offset, c.length, &back, &read));
    ASSERT_EQ(c.expected, read);
    // substr takes an offset equal to the size and gives an empty string, which the case at the
    // end relies on; a larger offset would throw.
    EXPECT_EQ(bytes.substr(c.offset, c.expected),
              std::string(reinterpret_cast<const char*>(back), read));
  }
  // The reader was made from the open file, so it is let go before that file is closed.
  disk.reset();
  ASSERT_TRUE(open->close());
}

TEST_P(FileSystemContract, MovingBackBeforeTheStartFails) {
  const DualString file = path(u"short.txt");
  std::unique_ptr<OpenFile> open;
  ASSERT_TRUE(platform::files().openWriteThrough(file, &open));
  // The file is new and empty, so the position is 0 and even one byte back would lie before the
  // start.
  EXPECT_FALSE(open->moveBack(1));
}

TEST_P(FileSystemContract, FoldersAreMadeOneLevelAtATimeAndRemovedWhenEmpty) {
  const DualString folder = path(u"folder");
  const DualString inner = path(u"folder\\日本語 フォルダ");
  // Built by hand and not with path(), because it is never made and needs no clean-up.
  const DualString deeper = root_ + DualString(u"\\missing\\deeper");

  ASSERT_TRUE(platform::files().createDirectory(folder));
  EXPECT_TRUE(platform::files().isDirectory(folder));
  EXPECT_NE(0u, platform::files().attributes(folder) & file_attribute::kDirectory);
  EXPECT_EQ(os_error::kAlreadyExists, platform::files().createDirectory(folder).code());
  // The whole result is kept, as it carries more than the code: the step that failed and the path
  // it failed on are checked too.
  const FileResult missingParent = platform::files().createDirectory(deeper);
  EXPECT_EQ(os_error::kPathNotFound, missingParent.code());
  EXPECT_STREQ("create folder", missingParent.step());
  EXPECT_EQ(deeper, missingParent.path());

  ASSERT_TRUE(platform::files().createDirectory(inner));
  // The inner folder is still there, so the outer one is refused; once the inner one is gone the
  // same call succeeds.
  EXPECT_EQ(os_error::kDirNotEmpty, platform::files().removeDirectory(folder).code());
  EXPECT_TRUE(platform::files().removeDirectory(inner));
  EXPECT_TRUE(platform::files().removeDirectory(folder));
  EXPECT_EQ(file_attribute::kInvalid, platform::files().attributes(folder));
  EXPECT_FALSE(platform::files().removeDirectory(folder));
}

TEST_P(FileSystemContract, AReadOnlyFileCannotBeOpenedDeletedOrReplacedUntilMadeNormal) {
  const DualString file = path(u"locked.txt");
  const DualString source = path(u"source.txt");
  writeFile(file, "old");
  writeFile(source, "new");
  platform_->setReadOnly(file);
  EXPECT_NE(0u, platform::files().attributes(file) & file_attribute::kReadOnly);

  std::unique_ptr<OpenFile> open;
  // Tries the opening for real, on Windows only. If it succeeds, the read-only mark does not bind
  // this user and the checks below cannot hold, so the test ends here. If it fails, open is still
  // null and the test goes on.
  if (GetParam() == "win32" && platform::files().openWriteThrough(file, &open)) {
    GTEST_SKIP() << "this Windows lets the administrator write read-only files (Wine as root)";
  }
  EXPECT_EQ(os_error::kAccessDenied, platform::files().openWriteThrough(file, &open).code());
  EXPECT_EQ(nullptr, open);
  EXPECT_EQ(os_error::kAccessDenied, platform::files().deleteFile(file).code());
  // The last argument allows an existing target to be replaced, so the refusal comes from the
  // read-only mark alone.
  EXPECT_EQ(os_error::kAccessDenied, platform::files().copyFile(source, file, false).code());

  ASSERT_TRUE(platform::files().setNormalAttributes(file));
  EXPECT_EQ(0u, platform::files().attributes(file) & file_attribute::kReadOnly);
  // Shows that the refused copy did not touch the target: it has its old text and not "new".
  EXPECT_EQ("old", readFile(file));
  EXPECT_TRUE(platform::files().deleteFile(file));
  EXPECT_EQ(file_attribute::kInvalid, platform::files().attributes(file));
}

TEST_P(FileSystemContract, DeletingEvenReadOnlyTakesAnyFileButNoFolder) {
  const DualString locked = path(u"locked.txt");
  const DualString plain = path(u"plain.txt");
  const DualString folder = path(u"folder");
  writeFile(locked, "old");
  writeFile(plain, "new");
  platform_->setReadOnly(locked);
  ASSERT_TRUE(platform::files().createDirectory(folder));

  EXPECT_TRUE(platform::files().deleteFileEvenReadOnly(locked));
  EXPECT_TRUE(platform::files().deleteFileEvenReadOnly(plain));
  EXPECT_EQ(file_attribute::kInvalid, platform::files().attributes(locked));
  EXPECT_EQ(file_attribute::kInvalid, platform::files().attributes(plain));
  // The folder is refused with the same code that a plain deleteFile gives for it, and it stays in
  // place.
  EXPECT_EQ(os_error::kAccessDenied, platform::files().deleteFileEvenReadOnly(folder).code());
  EXPECT_TRUE(platform::files().isDirectory(folder));
  // The file went a few lines above while its folder still exists, so the code is "file not
  // found"; when the folder itself is missing, as in the next check, it is "path not found".
  EXPECT_EQ(os_error::kFileNotFound, platform::files().deleteFileEvenReadOnly(plain).code());
  EXPECT_EQ(os_error::kPathNotFound,
            platform::files().deleteFileEvenReadOnly(root_ + DualString(u"\\nowhere\\x")).code());
}

TEST_P(FileSystemContract, FailuresNameTheirCause) {
  const DualString folder = path(u"a folder");
  ASSERT_TRUE(platform::files().createDirectory(folder));
  std::unique_ptr<OpenFile> open;
  // Holds a result already obtained, so that the calls and their checks are kept apart.
  struct Case {
    const char* what;
    FileResult result;
    uint32_t code;
  };
  const DualString nowhere = root_ + DualString(u"\\nowhere\\file.txt");
  // The calls run here, in the order listed, while the array is filled; the loop below only
  // compares. The source to copy lies in a missing folder, hence "path not found" and not "file
  // not found".
  const Case cases[] = {
      {"open a folder", platform::files().openWriteThrough(folder, &open), os_error::kAccessDenied},
      {"open in a missing folder", platform::files().openWriteThrough(nowhere, &open),
       os_error::kPathNotFound},
      {"delete a missing file", platform::files().deleteFile(root_ + DualString(u"\\none.txt")),
       os_error::kFileNotFound},
      {"delete in a missing folder", platform::files().deleteFile(nowhere),
       os_error::kPathNotFound},
      {"delete a folder", platform::files().deleteFile(folder), os_error::kAccessDenied},
      {"copy a missing file",
       platform::files().copyFile(nowhere, folder + DualString(u"\\x"), false),
       os_error::kPathNotFound},
  };
  for (const Case& c : cases) {
    // All cases fail on the same two lines, so the trace is what tells which one it was.
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.result.ok());
    EXPECT_EQ(c.code, c.result.code());
  }
}

// Reading alone: a file another program has open for writing, or a read-only one, reads whole,
// in blocks, short only at its end; a folder and a missing file do not open.
TEST_P(FileSystemContract, AFileOpenForReadingReadsWholeWhileOthersHaveItOpen) {
  const DualString file = path(u"data.arc");
  // 131195 bytes: two full blocks of 65536 and a rest of 123.
  std::string bytes(2 * 65536 + 123, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
  writeFile(file, bytes);
  std::unique_ptr<OpenFile> writer;
  // Stays open during the whole reading loop; the reader has to be let in beside it.
  ASSERT_TRUE(platform::files().openWriteThrough(file, &writer));

  std::unique_ptr<platform::ReadOnlyFile> open;
  ASSERT_TRUE(platform::files().openForReading(file, &open));
  EXPECT_EQ(bytes.size(), open->size());
  std::string back;
  std::vector<uint8_t> block(65536);
  uint32_t read = 0;
  // A block shorter than asked for marks the end: the reads give 65536, 65536 and 123. A file of
  // whole blocks would end the loop with a read of 0 bytes.
  do {
    ASSERT_TRUE(open->read(block.data(), static_cast<uint32_t>(block.size()), &read));
    // Only the bytes just read are taken, since the block keeps its full size and may hold older
    // bytes behind them.
    back.append(block.begin(), block.begin() + read);
  } while (read == block.size());
  EXPECT_EQ(123u, read);
  EXPECT_EQ(bytes, back);
  ASSERT_TRUE(open->read(block.data(), 1, &read));
  EXPECT_EQ(0u, read);
  // The writer is not held up by the reader.
  uint32_t written = 0;
  // The writer is still at position 0, so this replaces the first byte and the size stays 131195,
  // as the second opening below expects.
  EXPECT_TRUE(writer->write("x", 1, &written));
  EXPECT_TRUE(writer->close());
  open.reset();

  platform_->setReadOnly(file);
  // Needs no right to write, so the read-only mark that stops openWriteThrough does not matter
  // here.
  ASSERT_TRUE(platform::files().openForReading(file, &open));
  EXPECT_EQ(bytes.size(), open->size());
  open.reset();
  const DualString folder = path(u"folder");
  ASSERT_TRUE(platform::files().createDirectory(folder));
  EXPECT_EQ(os_error::kAccessDenied, platform::files().openForReading(folder, &open).code());
  EXPECT_EQ(os_error::kFileNotFound,
            platform::files().openForReading(root_ + DualString(u"\\none.txt"), &open).code());
  EXPECT_EQ(os_error::kPathNotFound,
            platform::files().openForReading(root_ + DualString(u"\\nowhere\\x"), &open).code());
  // open was reset above, and none of the three refused openings put anything in it.
  EXPECT_EQ(nullptr, open);
}

TEST_P(FileSystemContract, CopiesReplaceOnlyWhenAsked) {
  const DualString source = path(u"remover.exe");
  const DualString target = path(u"copy.exe");
  writeFile(source, "program bytes");
  writeFile(target, "older and longer bytes");

  // With true as the last argument an existing target makes the copy fail, and its content is left
  // alone.
  EXPECT_EQ(os_error::kFileExists, platform::files().copyFile(source, target, true).code());
  EXPECT_EQ("older and longer bytes", readFile(target));
  ASSERT_TRUE(platform::files().copyFile(source, target, false));
  // The target held 22 bytes and the source has 13. No tail of the older text is left, so a copy
  // replaces the whole file, unlike a write through openWriteThrough.
  EXPECT_EQ("program bytes", readFile(target));
}

TEST_P(FileSystemContract, TellsTheFreeSpaceOfTheDrive) {
  uint64_t bytes = 0;
  // The first three characters are the drive's root, such as "C:\", so the scratch folder has to
  // lie on a drive with a letter.
  ASSERT_TRUE(platform::files().freeSpace(root_.left(3), &bytes));
  EXPECT_GT(bytes, 0u);
}

// A folder held open: its entries are listed, made, opened, renamed and deleted through it, a
// made sub-folder or file is no link, and a folder goes through its own handle once empty.
TEST_P(FileSystemContract, AFolderHeldOpenWorksOnItsEntriesThroughItsHandle) {
  const DualString folder = path(u"held");
  ASSERT_TRUE(platform::files().createDirectory(folder));
  std::unique_ptr<platform::OpenFolder> held;
  ASSERT_TRUE(platform::files().openFolder(folder, &held));
  std::unique_ptr<platform::OpenFolder> sub;
  ASSERT_TRUE(held->createFolder(u"サブ", false, &sub));
  std::unique_ptr<platform::OpenFolder> again;
  // An existing folder is an error here and not silently opened.
  EXPECT_EQ(os_error::kAlreadyExists, held->createFolder(u"サブ", false, &again).code());
  std::unique_ptr<OpenFile> file;
  ASSERT_TRUE(held->openFile(u"journal.txt", platform::FileOpening::kWriteNew, &file));
  uint32_t written = 0;
  ASSERT_TRUE(file->write("older, longer", 13, &written));
  ASSERT_TRUE(file->close());
  // Made new: nothing of what was there survives.
  ASSERT_TRUE(held->openFile(u"journal.txt", platform::FileOpening::kWriteNew, &file));
  ASSERT_TRUE(file->write("new", 3, &written));
  ASSERT_TRUE(file->close());
  // The first text was 13 bytes long and only 3 are left. The file had to be closed before, or
  // readFile could not open it.
  EXPECT_EQ("new", readFile(folder + DualString(u"\\journal.txt")));
  // Opening for reading makes no file, unlike the opening with kWriteNew above.
  EXPECT_EQ(os_error::kFileNotFound,
            held->openFile(u"missing.txt", platform::FileOpening::kRead, &file).code());
  ASSERT_TRUE(held->renameEntry(u"journal.txt", u"journal.old"));
  // A rename never replaces what bears the new name, here a folder.
  EXPECT_EQ(os_error::kAlreadyExists, held->renameEntry(u"journal.old", u"サブ").code());

  std::vector<std::string> names;
  // The kind of each entry is put into its name, "/" for a folder and "@" for a link, so one
  // comparison checks names and kinds together, and also that nothing else such as "." is listed.
  ASSERT_TRUE(held->list([&](const platform::DirectoryEntry& entry) {
    names.push_back(entry.name.toUtf8() + (entry.isDirectory ? "/" : "") +
                    (entry.isReparsePoint ? "@" : ""));
    return true;
  }));
  // The test counts on no order of listing, so it sorts the names first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"journal.old", "サブ/"}), names);
  EXPECT_EQ(os_error::kDirNotEmpty, held->deleteSelf().code());
  // A read-only file goes all the same, as a run's own files must.
  platform_->setReadOnly(folder + DualString(u"\\journal.old"));
  EXPECT_TRUE(held->deleteEntry(u"journal.old"));
  // Deletes the folder through its own handle. Its name is gone at once: the next check finds
  // nothing there although sub is still held.
  ASSERT_TRUE(sub->deleteSelf());
  EXPECT_EQ(file_attribute::kInvalid, platform::files().attributes(folder + DualString(u"\\サブ")));
  sub.reset();
  // Succeeds now that the file and the sub-folder are gone; the same call was refused above while
  // they were there.
  EXPECT_TRUE(held->deleteSelf());
  held.reset();
  EXPECT_EQ(file_attribute::kInvalid, platform::files().attributes(folder));
}

// The program's own open file (shared for reading only, as every open of ours is) cannot be
// deleted, renamed or opened again for writing until it is closed; a reader may join readers.
TEST_P(FileSystemContract, AFileTheProgramHoldsOpenStaysUntilItIsClosed) {
  const DualString folder = path(u"own");
  ASSERT_TRUE(platform::files().createDirectory(folder));
  const DualString file = path(u"own\\open.txt");
  std::unique_ptr<platform::OpenFolder> held;
  ASSERT_TRUE(platform::files().openFolder(folder, &held));
  std::unique_ptr<OpenFile> writing;
  ASSERT_TRUE(held->openFile(u"open.txt", platform::FileOpening::kWriteNew, &writing));
  std::unique_ptr<OpenFile> other;
  // The writer lets in others for reading only, but this reader in turn does not put up with a
  // writer, so the two cannot meet. openForReading is more lenient and does join a writer.
  EXPECT_EQ(os_error::kSharingViolation,
            held->openFile(u"open.txt", platform::FileOpening::kRead, &other).code());
  EXPECT_EQ(os_error::kSharingViolation, platform::files().openWriteThrough(file, &other).code());
  EXPECT_EQ(os_error::kSharingViolation, held->deleteEntry(u"open.txt").code());
  EXPECT_EQ(os_error::kSharingViolation, platform::files().deleteFile(file).code());
  EXPECT_EQ(os_error::kSharingViolation, held->renameEntry(u"open.txt", u"moved.txt").code());
  // Closing is enough to free the file, although the object itself lives on.
  ASSERT_TRUE(writing->close());

  std::unique_ptr<OpenFile> reading;
  ASSERT_TRUE(held->openFile(u"open.txt", platform::FileOpening::kRead, &reading));
  EXPECT_TRUE(held->openFile(u"open.txt", platform::FileOpening::kRead, &other));
  // Both readers share the file for reading only, so a writer is kept out even though the file
  // exists and is not read-only.
  EXPECT_EQ(os_error::kSharingViolation,
            held->openFile(u"open.txt", platform::FileOpening::kWriteExisting, &writing).code());
  EXPECT_EQ(os_error::kSharingViolation, held->deleteEntry(u"open.txt").code());
  // Both readers have to go before the file can be deleted; one alone would still hold it.
  reading.reset();
  other.reset();
  EXPECT_TRUE(held->deleteEntry(u"open.txt"));
}

// What holds places by handle never follows a link: a folder opened at a link's path, an entry
// that is a link and a file opened through one are refused; the link goes as a link and its
// target stays.
TEST_P(FileSystemContract, ALinkIsNeverFollowedByAFolderHeldOpen) {
  const DualString target = path(u"target");
  const DualString kept = path(u"target\\kept.txt");
  const DualString holder = path(u"holder");
  // Asked for last, so the clean-up takes the link first, then its holder, and the target and its
  // file after that.
  const DualString link = path(u"holder\\link");
  ASSERT_TRUE(platform::files().createDirectory(target));
  writeFile(kept, "kept");
  ASSERT_TRUE(platform::files().createDirectory(holder));
  if (!platform_->makeLink(link, target)) GTEST_SKIP() << "this system makes no links";

  std::unique_ptr<platform::OpenFolder> folder;
  EXPECT_EQ(os_error::kStoppedOnLink, platform::files().openFolder(link, &folder).code());
  ASSERT_TRUE(platform::files().openFolder(holder, &folder));
  std::unique_ptr<platform::OpenFolder> through;
  EXPECT_EQ(os_error::kStoppedOnLink, folder->openFolder(u"link", &through).code());
  std::unique_ptr<platform::OpenFolder> sub;
  DualString name;
  // Here the link is a part on the way and not the end of the path, and it is refused all the
  // same.
  EXPECT_EQ(os_error::kStoppedOnLink,
            platform::openHolderBelow(holder, u"link\\kept.txt", &sub, &name).code());
  platform::Security security;
  // Starts as the opposite of what is expected, so that the call has to set it. Asking for the
  // security of a link is not refused; the call tells of the link through this flag.
  bool isLink = false;
  ASSERT_TRUE(platform::files().security(link, &security, &isLink));
  EXPECT_TRUE(isLink);
  bool listedAsLink = false;
  folder->list([&](const platform::DirectoryEntry& entry) {
    // Each entry overwrites the flag, so the last one listed decides. That works because the
    // holder contains the link and nothing else.
    listedAsLink = entry.name == DualString(u"link") && entry.isReparsePoint;
    return true;
  });
  EXPECT_TRUE(listedAsLink);
  // Removed as a link, where the system can open a link as itself; Wine cannot, and then it
  // stays, refused like any link met on the way.
  const FileResult removed = folder->deleteEntry(u"link");
  if (removed) {
    EXPECT_EQ(file_attribute::kInvalid, platform::files().attributes(link));
  } else {
    EXPECT_EQ(os_error::kStoppedOnLink, removed.code());
    EXPECT_TRUE(platform_->removeLink(link));
  }
  // Read by its own path and not through the link: whichever way the link went, the target's file
  // is still there.
  EXPECT_EQ("kept", readFile(kept));
}

// One file under the spellings Windows takes for it: any ASCII case, a trailing dot of a folder's
// name, trailing dots and blanks of the last name, "." and "..", and ".." past the drive's
// root, which stops there.
TEST_P(FileSystemContract, PathsResolveAsWindowsResolvesThem) {
  const DualString folder = path(u"Resolve");
  ASSERT_TRUE(platform::files().createDirectory(folder));
  writeFile(path(u"Resolve\\Data.bin"), "data");
  const DualString belowRoot = root_.mid(3);  // the scratch folder without its drive
  // All four lead to the one file written above. The third enters the folder, leaves it with ".."
  // and enters it again; the fourth asks for two levels above the drive's root, stays there and
  // then walks down to the file.
  const DualString spellings[] = {
      root_ + DualString(u"\\RESOLVE\\data.BIN"),
      root_ + DualString(u"\\Resolve.\\Data.bin. . "),
      root_ + DualString(u"\\.\\Resolve\\..\\Resolve\\.\\Data.bin"),
      root_.left(3) + DualString(u"..\\..\\") + belowRoot + DualString(u"\\Resolve\\Data.bin"),
  };
  for (const DualString& spelling : spellings) {
    SCOPED_TRACE(spelling.toUtf8());
    EXPECT_EQ(0u, platform::files().attributes(spelling) & file_attribute::kDirectory);
    EXPECT_NE(file_attribute::kInvalid, platform::files().attributes(spelling));
  }
}

// A folder made protected is out of every other account's reach from its creating call on,
// and so is what is made in it.
TEST_P(FileSystemContract, AProtectedFolderKeepsOthersOut) {
  const DualString folder = path(u"protected");
  ASSERT_TRUE(platform::files().createProtectedDirectory(folder));
  // Made with the ordinary call, so its protection can come only from the folder it lies in.
  ASSERT_TRUE(platform::files().createDirectory(path(u"protected\\below")));
  for (const DualString& made : {folder, folder + DualString(u"\\below")}) {
    SCOPED_TRACE(made.toUtf8());
    platform::Security security;
    // Starts as true, so that the call has to clear it for these plain folders.
    bool isLink = true;
    ASSERT_TRUE(platform::files().security(made, &security, &isLink));
    EXPECT_FALSE(isLink);
    EXPECT_TRUE(security.keepsOthersOut());
  }
}

TEST_P(FileSystemContract, ShortcutsReadBackAsTheyWereMade) {
  // Has to come first: a shortcut cannot be made before COM is initialised.
  platform::shell().initializeCom();
  const DualString target = path(u"星の丘.exe");
  writeFile(target, "program");
  const DualString link = path(u"星の丘 アンインストール.lnk");
  ASSERT_TRUE(platform::shell().createShortcut(link, target, u"rapto_hoshioka", u""));
  platform::Shell::Shortcut shortcut;
  ASSERT_TRUE(platform::shell().readShortcut(link, &shortcut));
  EXPECT_EQ(target, shortcut.target);
  EXPECT_EQ(DualString(u"rapto_hoshioka"), shortcut.arguments);
  EXPECT_EQ(DualString(u""), shortcut.description);

  // The target exists, but the folder the shortcut should go into does not, and that is enough to
  // fail.
  EXPECT_FALSE(
      platform::shell().createShortcut(root_ + DualString(u"\\nowhere\\x.lnk"), target, u"", u""));
}

// Runs every test of the fixture once for each name; the name arrives in GetParam() and picks the
// platform to make.
INSTANTIATE_TEST_SUITE_P(AllFileSystems, FileSystemContract, testing::ValuesIn(platformNames()),
                         platformTestName);

// What only the sandbox does: links, paths on the current drive, and fault injection.
class SandboxFiles : public testing::Test {
 protected:
  platform::host::HostPlatform host_;
  // Refers to a part of host_, so it has to be declared after it.
  platform::host::HostFileSystem& files_ = host_.files;

  // Unlike writeFile above it goes to this fixture's own file system. The handle closes when open
  // leaves its scope.
  void write(const DualString& file, const std::string& bytes) {
    std::unique_ptr<OpenFile> open;
    ASSERT_TRUE(files_.openWriteThrough(file, &open));
    uint32_t written = 0;
    ASSERT_TRUE(open->write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written));
  }
};

TEST_F(SandboxFiles, ALinkIsAReparsePointAndRemovingItKeepsItsTarget) {
#ifdef _WIN32
  GTEST_SKIP() << "the sandbox makes no links on Windows";
#endif
  files_.makeDirectories(u"D:\\target");
  write(u"D:\\target\\keep.txt", "keep");
  // The link is made by the standard library on the host, so both sandbox paths are first turned
  // into the host's own.
  std::filesystem::create_directory_symlink(files_.hostPath(u"D:\\target"),
                                            files_.hostPath(u"D:\\link"));
  const uint32_t bits = files_.attributes(u"D:\\link");
  EXPECT_NE(0u, bits & file_attribute::kReparsePoint);
  EXPECT_NE(0u, bits & file_attribute::kDirectory);
  EXPECT_EQ(0u, files_.attributes(u"D:\\target") & file_attribute::kReparsePoint);
  // The target still holds a file, so a removal that followed the link would meet a folder that is
  // not empty. Only the link goes.
  ASSERT_TRUE(files_.removeDirectory(u"D:\\link"));
  EXPECT_EQ(file_attribute::kInvalid, files_.attributes(u"D:\\link"));
  EXPECT_NE(file_attribute::kInvalid, files_.attributes(u"D:\\target\\keep.txt"));
}

TEST_F(SandboxFiles, DeletingEvenReadOnlyTakesALinkAsALinkAndNotAFileHeldOpen) {
  files_.makeDirectories(u"D:\\t");
  write(u"D:\\t\\target.txt", "keep");
  files_.setReadOnly(u"D:\\t\\target.txt", true);
  std::error_code error;
  // Reports failure in error and does not throw, so on a host that refuses links just the part
  // about links is left out.
  std::filesystem::create_symlink(files_.hostPath(u"D:\\t\\target.txt"),
                                  files_.hostPath(u"D:\\t\\link"), error);
  if (!error) {
    ASSERT_TRUE(files_.deleteFileEvenReadOnly(u"D:\\t\\link"));
    EXPECT_EQ(file_attribute::kInvalid, files_.attributes(u"D:\\t\\link"));
    // The target keeps its read-only mark, so deleting the link did not reach through to change
    // it.
    EXPECT_NE(0u, files_.attributes(u"D:\\t\\target.txt") & file_attribute::kReadOnly);
  }
  files_.holdOpen(u"D:\\t\\target.txt");
  // A held file is refused whatever its attributes are; read-only can be overcome, being open
  // cannot.
  EXPECT_EQ(os_error::kSharingViolation,
            files_.deleteFileEvenReadOnly(u"D:\\t\\target.txt").code());
  EXPECT_NE(file_attribute::kInvalid, files_.attributes(u"D:\\t\\target.txt"));
  files_.release(u"D:\\t\\target.txt");
  EXPECT_TRUE(files_.deleteFileEvenReadOnly(u"D:\\t\\target.txt"));
}

TEST_F(SandboxFiles, APathFromTheRootLiesOnTheCurrentDrive) {
  files_.makeDirectories(u"C:\\");
  ASSERT_TRUE(files_.createDirectory(u"\\rapto_hoshioka"));
  EXPECT_TRUE(files_.isDirectory(u"C:\\rapto_hoshioka"));
  // A network path and a relative path lie on no drive of the sandbox, and an empty host path says
  // so.
  EXPECT_TRUE(files_.hostPath(u"\\\\server\\share").empty());
  EXPECT_TRUE(files_.hostPath(u"relative").empty());
}

TEST_F(SandboxFiles, TheNthCallFailsWithTheGivenCode) {
  files_.makeDirectories(u"C:\\t");
  const int before = files_.calls();
  // Counted from here on: making the folder is call 1, opening the file call 2, and the write is
  // call 3, which fails.
  files_.failCall(3, os_error::kIoDevice);
  EXPECT_TRUE(files_.createDirectory(u"C:\\t\\a"));
  std::unique_ptr<OpenFile> open;
  EXPECT_TRUE(files_.openWriteThrough(u"C:\\t\\a\\f", &open));
  uint32_t written = 0;
  const FileResult failed = open->write("x", 1, &written);
  EXPECT_EQ(os_error::kIoDevice, failed.code());
  EXPECT_STREQ("write", failed.step());
  EXPECT_EQ(DualString(u"C:\\t\\a\\f"), failed.path());
  EXPECT_TRUE(open->write("x", 1, &written));  // only the one call
  // The failed write counts as a call like the others: folder, opening and two writes make 4.
  EXPECT_EQ(before + 4, files_.calls());
}

TEST_F(SandboxFiles, AFullDiskTakesWhatFitsAndRefusesTheRest) {
  files_.makeDirectories(u"C:\\t");
  // Leaves room for 5 bytes. "abc" takes 3, so of "defg" only "de" fits; that write fails but
  // still reports its 2 bytes. With nothing left, the last write reports 0.
  files_.fillDiskAfter(5);
  std::unique_ptr<OpenFile> open;
  ASSERT_TRUE(files_.openWriteThrough(u"C:\\t\\f", &open));
  uint32_t written = 0;
  EXPECT_TRUE(open->write("abc", 3, &written));
  const FileResult full = open->write("defg", 4, &written);
  EXPECT_EQ(os_error::kDiskFull, full.code());
  EXPECT_EQ(2u, written);
  EXPECT_EQ(os_error::kDiskFull, open->write("h", 1, &written).code());
  EXPECT_EQ(0u, written);
}

TEST_F(SandboxFiles, ACorruptedReadChangesItsBytesOnly) {
  files_.makeDirectories(u"C:\\t");
  std::unique_ptr<OpenFile> open;
  ASSERT_TRUE(files_.openWriteThrough(u"C:\\t\\f", &open));
  uint32_t count = 0;
  ASSERT_TRUE(open->write("abc", 3, &count));
  // Counted from here on, so it strikes the second pass of the loop below.
  files_.corruptRead(2);
  char back[3] = {};
  for (int read = 1; read <= 3; ++read) {
    // Each read ends at position 3, so every pass first goes back to the start.
    ASSERT_TRUE(open->moveBack(3));
    ASSERT_TRUE(open->read(back, 3, &count));
    // True on both sides only for the second read. The third gives "abc" again, so the stored
    // bytes were never changed, and the damaged read itself reports success.
    EXPECT_EQ(read == 2, std::string(back, 3) != "abc") << "read " << read;
  }
}

TEST_F(SandboxFiles, ARefusedFileCannotBeOpenedAndGivenFreeSpaceIsReported) {
  files_.makeDirectories(u"D:\\t");
  // Binds this one path, which need not exist; another file in the same folder opens as usual.
  files_.refuseOpen(u"D:\\t\\busy.dat");
  std::unique_ptr<OpenFile> open;
  EXPECT_EQ(os_error::kAccessDenied, files_.openWriteThrough(u"D:\\t\\busy.dat", &open).code());
  EXPECT_TRUE(files_.openWriteThrough(u"D:\\t\\other.dat", &open));

  // The drive's letter may be given in lower case and still means D:.
  files_.setFreeSpace('d', 12345);
  uint64_t bytes = 0;
  ASSERT_TRUE(files_.freeSpace(u"D:\\", &bytes));
  EXPECT_EQ(12345u, bytes);
  EXPECT_FALSE(files_.freeSpace(u"Q:\\", &bytes));  // no such drive
}

TEST_F(SandboxFiles, AShortcutIsWrittenThroughTheFileSystemAndNeedsCom) {
  files_.makeDirectories(u"C:\\menu");
  EXPECT_FALSE(host_.shell.createShortcut(u"C:\\menu\\a.lnk", u"C:\\a.exe", u"", u""));
  host_.shell.initializeCom();
  // The very next call to the file system fails. That the shortcut then fails too shows that it is
  // written through this file system.
  files_.failCall(1);
  EXPECT_FALSE(host_.shell.createShortcut(u"C:\\menu\\a.lnk", u"C:\\a.exe", u"", u""));
  // The failed attempt leaves no file behind, so the same call can be repeated below.
  EXPECT_EQ(file_attribute::kInvalid, files_.attributes(u"C:\\menu\\a.lnk"));
  EXPECT_TRUE(host_.shell.createShortcut(u"C:\\menu\\a.lnk", u"C:\\a.exe", u"", u""));
}

// At a power loss (a crash in that mode) every file holds what its last flush made durable:
// what was written since, set as its end or copied into it is gone, and a file made since is
// empty; what was flushed stays, and so do folders, names and deletions.
TEST_F(SandboxFiles, APowerLossTakesWhatWasNotFlushed) {
  files_.makeDirectories(u"C:\\t");
  write(u"C:\\t\\before.txt", "written before the mode");
  write(u"C:\\t\\source.txt", "the source");
  // Switched on only now, so the two files above count as durable although they were never
  // flushed.
  files_.dropUnflushedAtCrash(true);
  std::unique_ptr<OpenFile> kept;
  ASSERT_TRUE(files_.openWriteThrough(u"C:\\t\\kept.txt", &kept));
  uint32_t written = 0;
  ASSERT_TRUE(kept->write("durable", 7, &written));
  ASSERT_TRUE(kept->flush());
  ASSERT_TRUE(kept->write(" and lost", 9, &written));
  // Closing does not flush: the 9 bytes after "durable" are lost at the crash although the file
  // was closed in order.
  ASSERT_TRUE(kept->close());
  std::unique_ptr<OpenFile> before;
  ASSERT_TRUE(files_.openWriteThrough(u"C:\\t\\before.txt", &before));
  // Replaces the first 7 bytes of a durable file without a flush, so the crash has to bring the
  // old ones back and not merely cut the file.
  ASSERT_TRUE(before->write("WRITTEN", 7, &written));
  ASSERT_TRUE(before->close());
  std::unique_ptr<platform::OpenFolder> folder;
  ASSERT_TRUE(files_.openFolder(u"C:\\t", &folder));
  std::unique_ptr<OpenFile> made;
  ASSERT_TRUE(folder->openFile(u"made.txt", platform::FileOpening::kWriteNew, &made));
  ASSERT_TRUE(made->write("never flushed", 13, &written));
  ASSERT_TRUE(made->close());
  ASSERT_TRUE(files_.copyFile(u"C:\\t\\source.txt", u"C:\\t\\copy.txt", false));
  // The rename outlasts the crash without a flush of its own, and the flushed content is found
  // under the new name.
  ASSERT_TRUE(folder->renameEntry(u"kept.txt", u"renamed.txt"));
  // The next call to the file system brings the crash, so the question for attributes below is
  // only the trigger.
  files_.crashAtCall(1);
  EXPECT_THROW(files_.attributes(u"C:\\t"), platform::host::Crash);

  // Reads straight from the host, past the sandbox's calls. "<missing>" keeps a file that is gone
  // apart from one that is there but empty.
  const auto read = [&](const char16_t* name) {
    std::ifstream in(files_.hostPath(DualString(u"C:\\t\\") + name), std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
  };
  EXPECT_EQ("durable", read(u"renamed.txt"));
  EXPECT_EQ("written before the mode", read(u"before.txt"));
  EXPECT_EQ("", read(u"made.txt"));
  EXPECT_EQ("", read(u"copy.txt"));
  EXPECT_EQ("the source", read(u"source.txt"));
  // Flushed through another handle is flushed all the same.
  std::unique_ptr<OpenFile> again;
  // The folder opened before the crash is still usable, and kWriteExisting takes the file that the
  // crash left empty.
  ASSERT_TRUE(folder->openFile(u"made.txt", platform::FileOpening::kWriteExisting, &again));
  ASSERT_TRUE(again->write("now", 3, &written));
  ASSERT_TRUE(again->flush());
  again.reset();
  // Brings the same loss of unflushed bytes as the crash, but without an exception.
  files_.loseUnflushedWrites();
  EXPECT_EQ("now", read(u"made.txt"));
}

}  // namespace
