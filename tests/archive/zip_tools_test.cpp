// The archive reader on archives that the usual ZIP tools write at test time: each is listed
// and every member extracted and compared byte for byte with its source file. A missing tool
// fails the test (./x installs them).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "archive/zip_file_extractor.h"
#include "tests/support/tool_archives.h"
#include "tests/support/zip_test_doubles.h"

namespace {

namespace fs = std::filesystem;
using exlib::ZipFile;
using exlib::ZipFileExtractor;
using ziptest::SourceFiles;
using ziptest::ToolArchiver;

class ZipToolsTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zip-tools-XXXXXX").string();
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Makes the archiver's archive of the files and checks that it holds exactly them.
  void checkArchiver(const ToolArchiver& archiver, const fs::path& source,
                     const SourceFiles& files) {
    SCOPED_TRACE(archiver.name);
    const fs::path archive = dir_ / "archive.zip";
    std::string error;
    ASSERT_TRUE(ziptest::makeToolArchive(archiver, source, archive, &error)) << error;
    SourceFiles expected = files;
    if (!archiver.fromStdin.empty()) expected = {{"-", files.at(archiver.fromStdin)}};
    expectHolds(archive, expected, archiver.writesDescriptors);
  }

  // The archive lists every expected file once, with its content, and besides them only the
  // folders that hold them, empty.
  static void expectHolds(const fs::path& archive, const SourceFiles& expected,
                          bool withDescriptors) {
    std::set<std::string> folders;
    for (const auto& [name, content] : expected) {
      for (size_t slash = name.find('/'); slash != std::string::npos;
           slash = name.find('/', slash + 1)) {
        folders.insert(name.substr(0, slash + 1));
      }
    }
    ZipFileExtractor zip(true, DualString(archive.c_str()));
    std::set<std::string> seen;
    for (int i = 0; i < zip.entryCount(); ++i) {
      const ZipFile::Entry& entry = *zip.entry(i);
      const std::string name = entry.name.toUtf8();
      SCOPED_TRACE(name);
      ziptest::RecordingWriter sink;
      ASSERT_NO_THROW(zip.extract(&sink, static_cast<uint32_t>(i)));
      const auto file = expected.find(name);
      if (file == expected.end()) {
        EXPECT_EQ(folders.count(name), 1u) << "not a source file or folder";
        EXPECT_TRUE(sink.bytes.empty());
        continue;
      }
      EXPECT_TRUE(seen.insert(name).second) << "listed twice";
      EXPECT_TRUE(sink.bytes == file->second) << "content differs";
      // Otherwise the archive would not show what the test is about.
      if (withDescriptors) {
        EXPECT_NE(entry.flags & 0x0008, 0) << "no data descriptor";
      }
    }
    EXPECT_EQ(seen.size(), expected.size()) << "members missing from the listing";
  }

  fs::path dir_;
};

// Every tool, to a file and streamed: a handful of files of every kind, among them members
// stored with their sizes but not their CRC in the local header, and deflated members whose
// descriptors lie more than 32 KiB after their data start.
TEST_F(ZipToolsTest, EachToolsArchiveIsListedAndExtracted) {
  const fs::path source = dir_ / "varied";
  const SourceFiles files = ziptest::variedFiles(false);
  ziptest::writeSourceFiles(source, files);
  for (const ToolArchiver& archiver : ziptest::toolArchivers()) {
    checkArchiver(archiver, source, files);
  }
}

// A few hundred small members, each followed by its data descriptor, from every tool that
// writes them: all listed.
TEST_F(ZipToolsTest, HundredsOfMembersWithDescriptors) {
  const fs::path source = dir_ / "many";
  const SourceFiles files = ziptest::manyFiles(300);
  ziptest::writeSourceFiles(source, files);
  int tools = 0;
  for (const ToolArchiver& archiver : ziptest::toolArchivers()) {
    if (!archiver.writesDescriptors || !archiver.fromStdin.empty()) continue;
    checkArchiver(archiver, source, files);
    ++tools;
  }
  EXPECT_GE(tools, 5);
}

}  // namespace
