#include "archive/zip_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/zip_test_doubles.h"
#include "tests/support/zip_writer.h"

namespace {

using exlib::ZipFile;
using ziptest::Member;
using ziptest::RecordingWriter;

struct Opened {
  explicit Opened(std::string archive, bool keepOpen = true)
      : bytes(std::move(archive)), reader(bytes) {
    ok = zip.open(&reader, keepOpen);
  }
  std::string bytes;
  ziptest::CountingReader reader;
  ZipFile zip;
  bool ok = false;
};

// The chunks of a member reach the writer whole and in order, at most 64 KiB each; the count
// returned is the number of bytes produced.
TEST(ZipFileExtract, MembersReachTheWriterInChunks) {
  struct Case {
    const char* what;
    Member member;
    std::vector<uint64_t> chunks;  // empty: only their sum and bound are checked
  };
  const std::string big = ziptest::mixedData(300000, 0.3, 9);
  const Case cases[] = {
      {"stored, 0 bytes", {"e", "", 0}, {}},
      {"stored, 65,537 bytes", {"s", ziptest::mixedData(65537, 1.0, 2), 0}, {65536, 1}},
      {"stored, 65,536 bytes", {"s", ziptest::mixedData(65536, 1.0, 2), 0}, {65536}},
      {"deflated, mixed, several chunks", {"d", big}, {}},
      // Compressed data that fits one input chunk and expands to many output chunks: the
      // last chunk has to keep inflating until the stream ends.
      {"deflated, 1 MiB of one byte", {"r", std::string(1 << 20, 'r')}, {}},
      {"deflated, empty", {"z", ""}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opened o(ziptest::makeArchive({c.member}));
    ASSERT_TRUE(o.ok);
    RecordingWriter sink;
    const uint32_t count = o.zip.extract(&sink, 0);
    EXPECT_EQ(count, c.member.content.size());
    EXPECT_TRUE(sink.bytes == c.member.content);
    if (c.member.method == 0) {
      EXPECT_EQ(sink.chunks, c.chunks);
    }
    for (uint64_t n : sink.chunks) EXPECT_LE(n, 65536u);
  }
}

// Stored members count what the writer answers; deflated ones what the decompressor made.
TEST(ZipFileExtract, CountOfStoredMembersIsTheSumOfWriteResults) {
  Opened o(
      ziptest::makeArchive({{"s", std::string(70000, 's'), 0}, {"t", std::string(70000, 't')}}));
  ASSERT_TRUE(o.ok);
  RecordingWriter halving;
  halving.resultDivisor = 2;
  EXPECT_EQ(o.zip.extract(&halving, 0), 35000u);
  RecordingWriter halving2;
  halving2.resultDivisor = 2;
  EXPECT_EQ(o.zip.extract(&halving2, 1), 70000u);
}

// A writer that refuses a block (stopped, or its disk full) ends the member's extraction there:
// no further chunk is read or written, and nothing is thrown, as the data was not all read.
TEST(ZipFileExtract, AWriterThatRefusesABlockEndsTheMemberAtOnce) {
  class Refusing final : public ZipFile::FileWriter {
   public:
    uint64_t write(const void*, uint64_t length) override {
      return ++calls >= refuseFrom ? 0 : length;
    }
    int calls = 0;
    int refuseFrom = 3;
  };
  // Random data: the compressed member is about as long as the plain one, 8 MiB of each.
  const std::string data = ziptest::mixedData(8 << 20, 1.0, 5);
  for (const uint16_t method : {uint16_t{0}, uint16_t{8}}) {
    SCOPED_TRACE(method == 0 ? "stored" : "deflated");
    Opened o(ziptest::makeArchive({{"big", data, method}}));
    ASSERT_TRUE(o.ok);
    const uint64_t readBefore = o.reader.bytesRead;
    Refusing writer;
    EXPECT_NO_THROW(o.zip.extract(&writer, 0));
    EXPECT_EQ(3, writer.calls);
    // The chunks that fed the three writes and at most one more, not the 8 MiB.
    EXPECT_LE(o.reader.bytesRead - readBefore, 5u * 65536 + 4096);
  }
}

// A stored member whose data ends early while it is extracted (the archive cut after the scan,
// a disc that stops answering) fails with CRC32Error after what was there; it never loops.
TEST(ZipFileExtract, AStoredMemberCutShortAfterTheScanFailsRatherThanLoops) {
  class CutReader final : public exlib::MemoryFileReader {
   public:
    using MemoryFileReader::MemoryFileReader;
    uint64_t read(void* buffer, uint64_t length) override {
      const uint64_t at = tell();
      if (at >= end) return 0;
      return MemoryFileReader::read(buffer, std::min(length, end - at));
    }
    uint64_t end = UINT64_MAX;
  };
  const std::string data = ziptest::mixedData(200000, 1.0, 3);
  const std::string archive = ziptest::makeArchive({{"s", data, 0}});
  for (const uint64_t kept : {uint64_t{0}, uint64_t{1}, uint64_t{65536}, uint64_t{199999}}) {
    SCOPED_TRACE(kept);
    CutReader reader(archive.data(), archive.size());
    ZipFile zip;
    ASSERT_TRUE(zip.open(&reader, true));
    reader.end = zip.entry(0)->dataOffset + kept;
    RecordingWriter sink;
    EXPECT_THROW(zip.extract(&sink, 0), ZipFile::CRC32Error);
    EXPECT_EQ(data.substr(0, kept), sink.bytes);
  }
}

// Data that does not match its CRC-32 is written first, then rejected; damaged or short
// deflate data ends the extraction rather than looping.
TEST(ZipFileExtract, MismatchesThrowCrc32ErrorAfterWriting) {
  const std::string content = ziptest::mixedData(150000, 0.4, 4);
  Member oneBit{"m", content, 0};
  oneBit.crc = ziptest::zlibCrc32(content) ^ 0x00010000u;
  Member oneBitDeflated{"m", content};
  oneBitDeflated.crc = ziptest::zlibCrc32(content) ^ 1u;
  const std::string deflated = ziptest::deflateRaw(content);
  Member damaged{"m", content};
  damaged.payload = ziptest::corrupt(deflated, deflated.size() / 2, 0x5A);
  Member truncated{"m", content};
  truncated.payload = deflated.substr(0, deflated.size() / 2);
  Member garbage{"m", content};
  garbage.payload = std::string(5000, '\xFF');
  struct Case {
    const char* what;
    Member member;
    bool everythingWritten;
  };
  const Case cases[] = {
      {"stored, one CRC bit off", oneBit, true},
      {"deflated, one CRC bit off", oneBitDeflated, true},
      {"deflated, damaged in the middle", damaged, false},
      {"deflated, stream cut in half", truncated, false},
      {"deflated, not deflate data", garbage, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opened o(ziptest::makeArchive({c.member}));
    ASSERT_TRUE(o.ok);
    RecordingWriter sink;
    try {
      o.zip.extract(&sink, 0);
      ADD_FAILURE() << "no exception";
    } catch (const ZipFile::CRC32Error& e) {
      EXPECT_STREQ(e.message.narrow(), "CRC32Error");
    }
    if (c.everythingWritten) {
      EXPECT_TRUE(sink.bytes == content);
    }
    EXPECT_LE(sink.bytes.size(), content.size());
  }
}

// A deflate stream that produces more than the member declares is stopped at the declared
// size, so a small archive cannot fill a disk before its CRC test.
TEST(ZipFileExtract, OutputBeyondTheDeclaredSizeIsStopped) {
  const std::string content(50u << 20, 'z');  // 50 MiB of one byte deflate to about 50 KiB
  for (uint32_t declared : {0u, 1000u, 65536u, 200000u}) {
    SCOPED_TRACE(declared);
    Member bomb{"bomb", content};
    bomb.uncompressedSize = declared;
    Opened o(ziptest::makeArchive({bomb}));
    ASSERT_TRUE(o.ok);
    RecordingWriter sink;
    EXPECT_THROW(o.zip.extract(&sink, 0), ZipFile::CRC32Error);
    EXPECT_EQ(sink.bytes.size(), declared);
  }
}

TEST(ZipFileExtract, MethodsOtherThanStoredAndDeflatedWriteNothing) {
  Member withCrc{"m", "some data", 12};
  Member zeroCrc{"m", "some data", 99};
  zeroCrc.crc = 0;
  Opened o(ziptest::makeArchive({withCrc}));
  RecordingWriter sink;
  EXPECT_THROW(o.zip.extract(&sink, 0), ZipFile::CRC32Error);
  EXPECT_TRUE(sink.chunks.empty());

  Opened passes(ziptest::makeArchive({zeroCrc}));
  EXPECT_EQ(passes.zip.extract(&sink, 0), 0u);
  EXPECT_TRUE(sink.chunks.empty());
}

TEST(ZipFileExtract, IndexPastTheEndIsFileNotFound) {
  Opened o(ziptest::makeArchive({{"a", "1", 0}, {"b", "2", 0}}));
  RecordingWriter sink;
  for (uint32_t index : {2u, 3u, 0xFFFFFFFFu}) {
    try {
      o.zip.extract(&sink, index);
      ADD_FAILURE() << index;
    } catch (const ZipFile::FileNotFound& e) {
      EXPECT_STREQ(e.message.narrow(), "FileNotFound");
    }
  }
  EXPECT_TRUE(sink.chunks.empty());
  // Both errors are caught as the common type.
  EXPECT_THROW(o.zip.extract(&sink, 2), ZipFile::Error);

  ZipFile never;
  EXPECT_THROW(never.extract(&sink, 0), ZipFile::FileNotFound);
}

// keepOpen false closes the source after the scan and opens it around each extraction (left
// open when the extraction throws); keepOpen true keeps it open until the ZipFile goes.
TEST(ZipFileExtract, KeepOpenDecidesWhenTheSourceIsOpen) {
  Member bad{"bad", "data", 0};
  bad.crc = 1;
  const std::string archive = ziptest::makeArchive({{"good", "data", 0}, bad});
  for (bool keepOpen : {false, true}) {
    SCOPED_TRACE(keepOpen);
    ziptest::CountingReader reader(archive);
    {
      ZipFile zip;
      ASSERT_TRUE(zip.open(&reader, keepOpen));
      EXPECT_EQ(zip.keepOpen(), keepOpen);
      EXPECT_EQ(reader.isOpen, keepOpen);
      RecordingWriter sink;
      EXPECT_EQ(zip.extract(&sink, 1), 4u);  // "good"
      EXPECT_EQ(reader.isOpen, keepOpen);
      EXPECT_EQ(sink.bytes, "data");
      EXPECT_THROW(zip.extract(&sink, 0), ZipFile::CRC32Error);
      EXPECT_TRUE(reader.isOpen);
      EXPECT_EQ(reader.opens, keepOpen ? 1 : 3);
    }
    EXPECT_FALSE(reader.isOpen);  // the destructor closes the source
  }
}

// A valid archive cut at every length: each cut is either rejected or lists whole members
// only, which then extract exactly; nothing crashes.
TEST(ZipFileExtract, ArchiveCutAtEveryOffset) {
  Member described{"described", ziptest::mixedData(700, 0.5, 8)};
  described.descriptor = true;
  const std::vector<Member> members = {
      {"stored", "stored content", 0}, {"deflated", ziptest::mixedData(900, 0.2, 6)}, described};
  const std::string whole = ziptest::makeArchive(members, "comment");
  int accepted = 0;
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    Opened o(whole.substr(0, length));
    if (!o.ok) {
      EXPECT_EQ(o.zip.entryCount(), 0);
      continue;
    }
    ++accepted;
    for (int i = 0; i < o.zip.entryCount(); ++i) {
      const std::string name = o.zip.entry(i)->name.toUtf8();
      const Member* m = nullptr;
      for (const Member& candidate : members) {
        if (candidate.name == name) m = &candidate;
      }
      ASSERT_NE(m, nullptr) << name;
      RecordingWriter sink;
      EXPECT_NO_THROW(o.zip.extract(&sink, static_cast<uint32_t>(i))) << name;
      EXPECT_TRUE(sink.bytes == m->content) << name;
    }
  }
  // Cuts between records are accepted: the empty archive, after each member, between the
  // central records.
  EXPECT_GE(accepted, 4);
}

}  // namespace
