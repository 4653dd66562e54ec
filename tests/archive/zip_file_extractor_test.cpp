/*
 * Runs ZipFileExtractor on real files, both as an archive that is scanned on construction and as
 * the plain file reader beneath it. The fixture gives each test its own folder, write puts the
 * input there, and pathText hands its path over as UTF-16. The archive tests then list and extract
 * members through a recording sink, while the reader tests seek and read through the FileReader
 * interface and compare with the bytes written.
 */
#include "archive/zip_file_extractor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/zip_test_doubles.h"
#include "tests/support/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using exlib::ZipFile;
using exlib::ZipFileExtractor;
using ziptest::Member;

// A fresh folder per test whose name holds Japanese text and characters outside code page
// 932, so that on Windows only a UTF-16 path reaches it.
class ZipFileExtractorTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           fs::path(u"zip \u307B\u3057\u304B\u3052\u5802 \u00E9\uD55C " +
                    std::u16string(info->name(), info->name() + std::strlen(info->name())));
    // A run that ended before TearDown may have left files under the same name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // With an error code the removal does not throw, so a file that cannot be deleted does not
    // fail the test.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // The stream closes as the function returns, so the whole file can be read by the time the
  // caller opens it.
  fs::path write(const std::u16string& name, const std::string& bytes) {
    const fs::path path = dir_ / fs::path(name);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good());
    return path;
  }

  static DualString pathText(const fs::path& path) { return DualString(path.u16string().c_str()); }

  fs::path dir_;
};

TEST_F(ZipFileExtractorTest, MissingOrEmptyFilesListNothing) {
  // A file that cannot be opened does not make the constructor throw; it shows as an empty
  // directory, in which even index 0 is past the end.
  ZipFileExtractor missing(true, pathText(dir_ / "missing.zip"));
  EXPECT_EQ(missing.entryCount(), 0);
  ziptest::RecordingWriter sink;
  EXPECT_THROW(missing.extract(&sink, 0), ZipFile::FileNotFound);

  ZipFileExtractor empty(true, pathText(write(u"empty.zip", "")));
  EXPECT_EQ(empty.entryCount(), 0);
}

TEST_F(ZipFileExtractorTest, ListsAndExtractsWithEitherKeepOpen) {
  Member described{"data/\xE3\x81\x82.bin", ziptest::mixedData(100000, 0.5, 12)};
  described.descriptor = true;
  const std::vector<Member> members = {
      {"readme.txt", "read me", 0}, {"big.dat", ziptest::mixedData(400000, 0.3, 13)}, described};
  const std::string archive = ziptest::makeArchive(members);
  const fs::path path = write(u"\u30BF\u30A4\u30C8\u30EB \u00E9.zip", archive);
#ifdef _WIN32
  // Code page 932 cannot spell this path: only its UTF-16 form reaches the file.
  EXPECT_FALSE(pathText(path).hasNarrowForm());
#endif
  for (bool keepOpen : {true, false}) {
    SCOPED_TRACE(keepOpen);
    ZipFileExtractor zip(keepOpen, pathText(path));
    ASSERT_EQ(zip.entryCount(), 3);
    EXPECT_EQ(zip.size(), keepOpen ? archive.size() : 0u);  // size answers only while open
    // Entries are listed by name, not in archive order: big.dat, then the data/ member, then
    // readme.txt, which was written first.
    const std::vector<const Member*> inOrder = {&members[1], &members[2], &members[0]};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(inOrder[i]->name);
      EXPECT_EQ(zip.entry(i)->name.toUtf8(), inOrder[i]->name);
      ziptest::RecordingWriter sink;
      EXPECT_EQ(zip.extract(&sink, static_cast<uint32_t>(i)), inOrder[i]->content.size());
      EXPECT_TRUE(sink.bytes == inOrder[i]->content);
    }
    // Extraction leaves the source as it found it: still open with keepOpen, closed again without.
    EXPECT_EQ(zip.size(), keepOpen ? archive.size() : 0u);
  }
}

TEST_F(ZipFileExtractorTest, ActsAsAFileReader) {
  const std::string bytes = ziptest::mixedData(5000, 1.0, 1);
  ZipFileExtractor file(true, pathText(write(u"not-an-archive.bin", bytes)));
  EXPECT_EQ(file.entryCount(), 0);
  EXPECT_FALSE(file.close());  // the failed scan closed it

  ZipFile::FileReader& reader = file;
  ASSERT_TRUE(reader.open());
  EXPECT_EQ(reader.size(), 5000u);
  // Larger than the 5000-byte file, so the read below that asks for 6000 bytes has room for them.
  std::string buffer(6000, '\0');
  EXPECT_EQ(reader.read(&buffer[0], 10), 10u);
  EXPECT_EQ(buffer.substr(0, 10), bytes.substr(0, 10));
  EXPECT_EQ(reader.tell(), 10u);
  EXPECT_EQ(reader.remaining(), 4990u);
  EXPECT_EQ(reader.seek(4000), 4000u);
  EXPECT_EQ(reader.read(&buffer[0], 6000), 1000u);  // short only at the end
  EXPECT_EQ(buffer.substr(0, 1000), bytes.substr(4000));
  EXPECT_EQ(reader.read(&buffer[0], 0), 0u);
  // A seek past the end is accepted as it is; remaining then answers 0 rather than the wrapped
  // result of 5000 - 7000.
  EXPECT_EQ(reader.seek(7000), 7000u);
  EXPECT_EQ(reader.remaining(), 0u);
  EXPECT_EQ(reader.read(&buffer[0], 10), 0u);
  EXPECT_TRUE(reader.open());  // opening again starts over
  EXPECT_EQ(reader.tell(), 0u);
  EXPECT_TRUE(reader.close());
  // From here on the reader is closed: a second close reports false, and the other calls answer 0
  // instead of failing.
  EXPECT_FALSE(reader.close());
  EXPECT_EQ(reader.size(), 0u);
  EXPECT_EQ(reader.tell(), 0u);
  EXPECT_EQ(reader.remaining(), 0u);
  EXPECT_EQ(reader.seek(10), 0u);
  EXPECT_EQ(reader.read(&buffer[0], 10), 0u);
}

// Reads of any length from any position, forwards and backwards, across the 64 KiB blocks
// the file is read ahead in, give the file's bytes.
TEST_F(ZipFileExtractorTest, ReadsAnyRangeOfALargeFile) {
  const std::string bytes = ziptest::mixedData(200000, 1.0, 21);
  ZipFileExtractor file(true, pathText(write(u"large.bin", bytes)));
  ZipFile::FileReader& reader = file;
  ASSERT_TRUE(reader.open());
  struct Step {
    uint64_t position;
    uint64_t length;
  };
  // The steps straddle block edges and jump backwards. {65530, 20} takes 6 bytes from the first
  // block and 14 from the second, {199990, 100} gets only the last 10, and {200000, 1} starts at
  // the end and gets none.
  const Step steps[] = {{0, 10},     {65530, 20},     {65540, 70000}, {10, 5},       {65536, 1},
                        {65535, 2},  {131000, 65536}, {199990, 100},  {100, 150000}, {200000, 1},
                        {0, 200000}, {3, 65536},      {70000, 10},    {69990, 30}};
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.position << " +" << step.length);
    ASSERT_EQ(reader.seek(step.position), step.position);
    std::string buffer(static_cast<size_t>(step.length), '\0');
    const uint64_t got = reader.read(&buffer[0], step.length);
    // No step starts beyond the end of the file, so this unsigned subtraction cannot wrap.
    const uint64_t expected = std::min<uint64_t>(step.length, bytes.size() - step.position);
    ASSERT_EQ(got, expected);
    // Compared inside EXPECT_TRUE, so a mismatch does not print up to 200,000 bytes of binary
    // data.
    EXPECT_TRUE(buffer.substr(0, static_cast<size_t>(got)) ==
                bytes.substr(static_cast<size_t>(step.position), static_cast<size_t>(got)));
    // The position moves by the bytes delivered, not by those asked for: after {199990, 100} it is
    // 200000.
    EXPECT_EQ(reader.tell(), step.position + got);
    EXPECT_EQ(reader.remaining(), bytes.size() - reader.tell());
  }
}

}  // namespace
