#include "archive/zip_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "archive/memory_file_reader.h"
#include "tests/support/zip_samples.h"
#include "tests/support/zip_test_doubles.h"
#include "tests/support/zip_writer.h"

namespace {

using exlib::ZipFile;
using ziptest::Member;
using ziptest::ZipWriter;

std::vector<std::string> names(const ZipFile& zip) {
  std::vector<std::string> out;
  for (int i = 0; i < zip.entryCount(); ++i) out.push_back(zip.entry(i)->name.toUtf8());
  return out;
}

// Opens an archive held in memory; the reader must outlive the ZipFile.
struct Opened {
  explicit Opened(std::string archive) : bytes(std::move(archive)), reader(bytes) {
    ok = zip.open(&reader, true);
  }
  std::string bytes;
  ziptest::CountingReader reader;
  ZipFile zip;
  bool ok = false;
};

class UnopenableReader final : public ZipFile::FileReader {
 public:
  bool open() override { return false; }
  bool close() override { return false; }
  uint64_t size() override { return 0; }
  uint64_t remaining() override { return 0; }
  uint64_t read(void*, uint64_t) override { return 0; }
  uint64_t tell() override { return 0; }
  uint64_t seek(uint64_t) override { return 0; }
};

TEST(ZipFileScan, EmptyAndUnopenableArchivesListNothing) {
  Opened empty("");
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.zip.entryCount(), 0);

  UnopenableReader unopenable;
  ZipFile zip;
  EXPECT_TRUE(zip.open(&unopenable, true));
  EXPECT_EQ(zip.entryCount(), 0);
  EXPECT_FALSE(zip.open(nullptr, true));
}

TEST(ZipFileScan, ListsByUtf16OrderWithEqualNamesInArchiveOrder) {
  struct Case {
    std::vector<std::string> archiveOrder;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {{"b.txt", "a.txt"}, {"a.txt", "b.txt"}},
      {{"a", "A"}, {"A", "a"}},
      {{"dir/file", "dir/"}, {"dir/", "dir/file"}},
      {{"a\\b", "a/b"}, {"a/b", "a\\b"}},                          // no folding of separators
      {{"\xE3\x81\x82", "z", "Z0"}, {"Z0", "z", "\xE3\x81\x82"}},  // U+3042 after ASCII
      {{"b", ""}, {"", "b"}},  // an empty name is listed like any other
      {{std::string(300, 'n'), "m"}, {"m", std::string(300, 'n')}},  // long names whole
      {{"\xEF\xBB\xBF"
        "bom",
        "bo"},
       {"bo", "bom"}},  // the BOM is dropped
      {{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.archiveOrder));
    std::vector<Member> members;
    for (const std::string& n : c.archiveOrder) members.push_back({n, "x", 0});
    Opened o(ziptest::makeArchive(members));
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(names(o.zip), c.listed);
  }

  // Equal names are all listed, in archive order among themselves.
  Opened o(ziptest::makeArchive({{"same", "first", 0}, {"other", "o", 0}, {"same", "second!", 0}}));
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(names(o.zip), (std::vector<std::string>{"other", "same", "same"}));
  EXPECT_EQ(o.zip.entry(1)->uncompressedSize, 5u);
  EXPECT_EQ(o.zip.entry(2)->uncompressedSize, 7u);
}

// Names are their UTF-16 decoding, whatever the code page holds (Hangul, emoji as surrogate
// pairs); bytes that are not UTF-8 are marked, so the installer can refuse the title.
TEST(ZipFileScan, NamesAreTheirUtf16TextAndIllFormedOnesAreMarked) {
  struct Case {
    std::string bytes;
    std::u16string listed;
    bool wellFormed;
  };
  const Case cases[] = {
      {"\xEA\xB2\x8C\xEC\x9E\x84/\xF0\x9F\x8E\xAE.txt", u"게임/🎮.txt", true},
      {"\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.bin", u"データ.bin", true},
      {"plain.txt", u"plain.txt", true},
      {"bad\xFF.txt", {}, false},
      {"over\xC0\xAFlong", {}, false},
      {"cut\xE3\x81", {}, false},
      {"half\xED\xA0\x80", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    Opened o(ziptest::makeArchive({{c.bytes, "x", 0}}));
    ASSERT_TRUE(o.ok);
    ASSERT_EQ(o.zip.entryCount(), 1);
    EXPECT_EQ(o.zip.entry(0)->nameWellFormed, c.wellFormed);
    if (c.wellFormed) {
      EXPECT_EQ(std::u16string(o.zip.entry(0)->name.wide(), o.zip.entry(0)->name.length()),
                c.listed);
    }
  }
}

// Many names in scrambled order, with duplicates: the order of a sort that is stable.
TEST(ZipFileScan, LargeScrambledDirectoryIsSortedStably) {
  std::vector<Member> members;
  for (uint32_t i = 0; i < 3000; ++i) {
    const uint32_t key = (i * 7919u) % 1000u;  // every key three times
    members.push_back({"n" + std::to_string(key), std::to_string(i), 0});
  }
  Opened o(ziptest::makeArchive(members));
  ASSERT_TRUE(o.ok);
  ASSERT_EQ(o.zip.entryCount(), 3000);
  for (int i = 1; i < 3000; ++i) {
    const ZipFile::Entry* a = o.zip.entry(i - 1);
    const ZipFile::Entry* b = o.zip.entry(i);
    ASSERT_LE(a->name.compare(b->name), 0) << i;
    if (a->name == b->name) {
      ASSERT_LT(a->dataOffset, b->dataOffset) << i;
    }
  }
}

// Name tests of central records that do not follow the archive order, and many members
// admitted from the central directory between them: each name is tested against every entry
// listed so far, and each admitted name only once.
TEST(ZipFileScan, CentralDirectoryNameTestsInAnyOrder) {
  ZipWriter w;
  Member described{"described", "data", 0};
  described.descriptor = true;
  w.add(described);
  for (int i = 0; i < 300; ++i) w.add({"m" + std::to_string((i * 37) % 300), "x", 0});
  w.centralDirectory(true);  // reversed: no record names the member the cursor expects
  // Names the forward scan did not list, for the member after the descriptor, several times
  // over and interleaved with names it did list.
  const auto after = static_cast<uint32_t>(w.headerOffset(1));
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 500; ++i) {
      w.centralRecord("f" + std::to_string((i * 7) % 500), after, 1, ziptest::zlibCrc32("x"));
      w.centralRecord("m" + std::to_string(i % 300), after, 1, ziptest::zlibCrc32("x"));
    }
  }
  w.endRecord();
  Opened o(w.bytes());
  ASSERT_TRUE(o.ok);
  ASSERT_EQ(o.zip.entryCount(), 1 + 300 + 500);
  int admitted = 0;
  for (int i = 0; i < o.zip.entryCount(); ++i) {
    if (i > 0) {
      ASSERT_LT(o.zip.entry(i - 1)->name.compare(o.zip.entry(i)->name), 0) << i;
    }
    if (o.zip.entry(i)->name.toUtf8()[0] == 'f') {
      ++admitted;
      EXPECT_EQ(o.zip.entry(i)->dataOffset, w.dataOffset(1));
    }
  }
  EXPECT_EQ(admitted, 500);
}

TEST(ZipFileScan, FieldsOfAListedMember) {
  ZipWriter w;
  Member m{"data.bin", ziptest::mixedData(5000, 0.3, 1)};
  m.extra = "EXTRA";
  m.flags = 0x0800;
  w.add({"first", "1", 0});
  w.add(m);
  w.centralDirectory();
  w.endRecord();
  Opened o(w.bytes());
  ASSERT_TRUE(o.ok);
  const ZipFile::Entry* e = o.zip.entry(0);
  EXPECT_EQ(e->name.toUtf8(), "data.bin");
  EXPECT_EQ(e->flags, 0x0800);
  EXPECT_EQ(e->method, 8);
  EXPECT_EQ(e->compressedSize, ziptest::deflateRaw(m.content).size());
  EXPECT_EQ(e->uncompressedSize, 5000u);
  EXPECT_EQ(e->crc32, ziptest::zlibCrc32(m.content));
  EXPECT_EQ(e->dataOffset, w.dataOffset(1));
}

// A member whose sizes follow its data: the descriptor is found by its signature and by its
// compressed-size field matching its distance from the data start, wherever the windows of
// the search cut it: members of every length up to a few KiB, and around 32 KiB and beyond.
TEST(ZipFileScan, DataDescriptorIsFoundAcrossSearchWindows) {
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 4200; ++length) lengths.push_back(length);
  for (size_t length : {32751u, 32752u, 32753u, 32760u, 32767u, 32768u, 32769u, 70000u}) {
    lengths.push_back(length);
  }
  const std::string data = ziptest::mixedData(70000, 1.0, 5);
  ZipWriter w;
  for (size_t length : lengths) {
    char name[16];
    std::snprintf(name, sizeof name, "%06zu", length);  // listed in order of length
    Member described{name, data.substr(0, length), 0};
    described.descriptor = true;
    w.add(described);
  }
  w.add({"after", "tail", 0});
  w.centralDirectory();
  w.endRecord();
  Opened o(w.bytes());
  ASSERT_TRUE(o.ok);
  ASSERT_EQ(o.zip.entryCount(), static_cast<int>(lengths.size()) + 1);
  for (size_t i = 0; i < lengths.size(); ++i) {
    SCOPED_TRACE(lengths[i]);
    const ZipFile::Entry* e = o.zip.entry(static_cast<int>(i));
    ASSERT_EQ(e->compressedSize, lengths[i]);
    ASSERT_EQ(e->uncompressedSize, lengths[i]);
    ASSERT_EQ(e->crc32, ziptest::zlibCrc32(data.substr(0, lengths[i])));
    ASSERT_EQ(e->dataOffset, w.dataOffset(i));
  }
}

// Members whose descriptors are all found are all listed, however many there are, and the
// scan reads each byte of the archive a few times at most: a search reads little more than
// the distance to its descriptor. Among them, members whose descriptors lie far away.
TEST(ZipFileScan, ManyDescriptorsAreReadInTimeProportionalToTheArchive) {
  std::vector<Member> members;
  for (int i = 0; i < 5000; ++i) {
    Member m{"d/f" + std::to_string(i) + ".txt", "file " + std::to_string(i) + "\n",
             static_cast<uint16_t>(i % 100 == 0 ? 8 : 0)};
    if (i % 2000 == 0) m.content = ziptest::mixedData(100000, 1.0, static_cast<uint32_t>(i));
    m.descriptor = true;
    members.push_back(m);
  }
  Opened o(ziptest::makeArchive(members));
  ASSERT_TRUE(o.ok);
  ASSERT_EQ(o.zip.entryCount(), 5000);
  EXPECT_LE(o.reader.bytesRead, 4 * o.bytes.size());
  ziptest::RecordingWriter sink;
  for (int i = 0; i < o.zip.entryCount(); i += 997) o.zip.extract(&sink, static_cast<uint32_t>(i));
}

// Flag bit 3 with the sizes in the local header, as some writers give stored members: the
// descriptor right after the data, when its compressed size matches, gives the CRC, and the
// uncompressed size where the header's is 0. Without flag bit 3 the header alone counts.
TEST(ZipFileScan, DescriptorAfterSizedDataGivesTheCrc) {
  const std::string data = "12345";
  const uint32_t crc = ziptest::zlibCrc32(data);
  auto descriptor = [](uint32_t c, uint32_t compressed, uint32_t uncompressed) {
    return ziptest::le32(0x08074b50) + ziptest::le32(c) + ziptest::le32(compressed) +
           ziptest::le32(uncompressed);
  };
  struct Case {
    const char* what;
    uint16_t flags;
    uint32_t headerCrc;
    uint32_t headerUncompressed;
    std::string trailer;  // what follows the data
    uint32_t listedCrc;
    uint32_t listedUncompressed;
  };
  const Case cases[] = {
      {"CRC 0 in the header", 0x0008, 0, 5, descriptor(crc, 5, 5), crc, 5},
      {"CRC and uncompressed size 0", 0x0008, 0, 0, descriptor(crc, 5, 5), crc, 5},
      {"header CRC differs from the descriptor's", 0x0008, 1, 5, descriptor(crc, 5, 5), crc, 5},
      {"descriptor of another size", 0x0008, 0, 5, descriptor(crc, 6, 5), 0, 5},
      {"no descriptor", 0x0008, 0, 5, "", 0, 5},
      {"without flag bit 3", 0x0000, 0, 5, descriptor(crc, 5, 5), 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZipWriter w;
    w.raw(ziptest::le32(0x04034b50) + ziptest::le16(10) + ziptest::le16(c.flags) +
          ziptest::le16(0) + ziptest::le32(0) + ziptest::le32(c.headerCrc) + ziptest::le32(5) +
          ziptest::le32(c.headerUncompressed) + ziptest::le16(1) + ziptest::le16(0) + "m" + data +
          c.trailer);
    w.add({"next", "n", 0});
    w.centralDirectory();
    w.endRecord();
    Opened o(w.bytes());
    ASSERT_TRUE(o.ok);
    ASSERT_EQ(names(o.zip), (std::vector<std::string>{"m", "next"}));
    const ZipFile::Entry* e = o.zip.entry(0);
    EXPECT_EQ(e->compressedSize, 5u);
    EXPECT_EQ(e->crc32, c.listedCrc);
    EXPECT_EQ(e->uncompressedSize, c.listedUncompressed);
    ziptest::RecordingWriter sink;
    if (c.listedCrc == crc) {
      EXPECT_EQ(o.zip.extract(&sink, 0), 5u);
      EXPECT_EQ(sink.bytes, data);
    } else {
      EXPECT_THROW(o.zip.extract(&sink, 0), ZipFile::CRC32Error);
    }
  }
}

TEST(ZipFileScan, DescriptorRules) {
  // A false signature inside the data whose size field does not match its distance.
  const std::string tricky = "abc" + ziptest::le32(0x08074b50) + ziptest::le32(1) +
                             ziptest::le32(4) + ziptest::le32(9) + "def";
  Member falseSignature{"m", tricky, 0};
  falseSignature.descriptor = true;
  Opened o1(ziptest::makeArchive({falseSignature}));
  ASSERT_TRUE(o1.ok);
  ASSERT_EQ(o1.zip.entryCount(), 1);
  EXPECT_EQ(o1.zip.entry(0)->compressedSize, tricky.size());
  EXPECT_EQ(o1.zip.entry(0)->crc32, ziptest::zlibCrc32(tricky));

  // Flag bit 3 with sizes in the local header: no search; the header's values count even
  // when the descriptor after the data says otherwise.
  Member sized{"m", "12345", 0};
  sized.flags = 0x0008;
  ZipWriter w;
  w.add(sized);
  w.raw(ziptest::le32(0x08074b50) + ziptest::le32(0xDEAD) + ziptest::le32(99) + ziptest::le32(99));
  w.centralDirectory();
  w.endRecord();
  Opened o2(w.bytes());
  ASSERT_TRUE(o2.ok);
  ASSERT_EQ(o2.zip.entryCount(), 1);
  EXPECT_EQ(o2.zip.entry(0)->compressedSize, 5u);
  EXPECT_EQ(o2.zip.entry(0)->crc32, ziptest::zlibCrc32("12345"));

  // A descriptor that cannot be found: the member is not listed, and the scan goes on at its
  // data start, which here holds the next member's header.
  Member lost{"lost", "", 0};
  lost.flags = 0x0008;
  lost.crc = 0;
  Opened o3(ziptest::makeArchive({lost, {"next", "n", 0}}));
  ASSERT_TRUE(o3.ok);
  EXPECT_EQ(names(o3.zip), (std::vector<std::string>{"next"}));
}

// The central directory names members the forward scan already listed, and adds nothing; it
// adds a member the scan could not list when that member's local header follows a descriptor,
// taking the data offset from the local header itself.
TEST(ZipFileScan, CentralDirectoryFallback) {
  struct Case {
    const char* what;
    bool afterDescriptor;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {"after a descriptor", true, {"first", "hidden", "third"}},
      {"after a plain member", false, {"first", "third"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Member first{"first", "data of the first member", 0};
    first.descriptor = c.afterDescriptor;
    Member hidden{"hidden", "", 0};  // flag bit 3, sizes 0, and no descriptor at all
    hidden.flags = 0x0008;
    hidden.extra = "local extra, longer than the central one";
    ZipWriter w;
    w.add(first);
    w.add(hidden);
    w.add({"third", "3", 0});
    w.centralDirectory();
    w.endRecord();
    Opened o(w.bytes());
    ASSERT_TRUE(o.ok);
    ASSERT_EQ(names(o.zip), c.listed);
    if (c.afterDescriptor) {
      EXPECT_EQ(o.zip.entry(1)->dataOffset, w.dataOffset(1));
      EXPECT_EQ(o.zip.entry(1)->flags, 0x0008);
      ziptest::RecordingWriter sink;
      EXPECT_EQ(o.zip.extract(&sink, 1), 0u);
    }
  }
}

// What the reader does not handle rejects the whole archive: the directory is empty and the
// source closed. Records cut short by the end of the archive are rejected the same way.
TEST(ZipFileScan, RejectedArchives) {
  const std::string good = ziptest::makeArchive({{"a", "alpha", 0}, {"b", "beta"}});
  Member huge{"huge", "x", 0};
  huge.compressedSize = 0xFFFFFFFFu;  // data running far past the end (a wrap would loop)
  ZipWriter longComment;
  longComment.add({"a", "x", 0});
  longComment.centralDirectory();
  longComment.endRecord("short", 200);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"self-extractor prefix", std::string("MZ\x90\x00", 4) + good},
      {"ZIP64 end record", good + ziptest::le32(0x06064b50) + std::string(52, '\0')},
      {"junk after the end record", good + "junk"},
      {"one byte after the end record", good + "j"},
      {"unknown signature", ziptest::le32(0x12345678) + good},
      {"digital signature record", ziptest::le32(0x05054b50) + ziptest::le16(0)},
      {"local header cut short", good.substr(0, 20)},
      {"name cut short", good.substr(0, 31)},
      {"data running past the end", ziptest::makeArchive({huge})},
      {"end record cut short", good.substr(0, good.size() - 5)},
      {"comment running past the end", longComment.bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opened o(c.bytes);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.zip.entryCount(), 0);
    EXPECT_FALSE(o.reader.isOpen);
  }

  Opened commented(ziptest::makeArchive({{"a", "x", 0}}, "a comment after the end record"));
  EXPECT_TRUE(commented.ok);
  EXPECT_EQ(commented.zip.entryCount(), 1);
}

TEST(ZipFileScan, ReopeningRescansFromScratch) {
  const std::string first = ziptest::makeArchive({{"one", "1", 0}, {"two", "2", 0}});
  const std::string second = ziptest::makeArchive({{"three", "3", 0}});
  ziptest::CountingReader r1(first);
  ziptest::CountingReader r2(second);
  const std::string broken = "junk";
  ziptest::CountingReader r3(broken);
  ZipFile zip;
  ASSERT_TRUE(zip.open(&r1, true));
  ASSERT_TRUE(zip.open(&r2, false));
  EXPECT_EQ(names(zip), (std::vector<std::string>{"three"}));
  EXPECT_FALSE(zip.open(&r3, true));
  EXPECT_EQ(zip.entryCount(), 0);
}

// A chain of members whose descriptors cannot be found makes each search read to the end of
// the archive; past a few times the archive's size the archive is rejected instead of
// being read over and over.
TEST(ZipFileScan, DescriptorSearchesAreBounded) {
  ZipWriter w;
  Member lost{"l", "", 0};
  lost.flags = 0x0008;
  for (int i = 0; i < 20000; ++i) w.add(lost);
  Opened o(w.bytes());
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.zip.entryCount(), 0);
}

// A reader of a sparse archive larger than 4 GiB: zeros, except for the bytes placed.
class SparseReader final : public ZipFile::FileReader {
 public:
  SparseReader(uint64_t size, std::vector<std::pair<uint64_t, std::string>> pieces)
      : size_(size), pieces_(std::move(pieces)) {}
  bool open() override { return (position_ = 0, true); }
  bool close() override { return true; }
  uint64_t size() override { return size_; }
  uint64_t remaining() override { return position_ < size_ ? size_ - position_ : 0; }
  uint64_t read(void* buffer, uint64_t length) override {
    const uint64_t n = std::min(length, remaining());
    auto* out = static_cast<char*>(buffer);
    std::fill(out, out + n, '\0');
    for (const auto& [at, bytes] : pieces_) {
      for (uint64_t i = 0; i < bytes.size(); ++i) {
        if (at + i >= position_ && at + i < position_ + n) out[at + i - position_] = bytes[i];
      }
    }
    position_ += n;
    return n;
  }
  uint64_t tell() override { return position_; }
  uint64_t seek(uint64_t position) override { return position_ = position; }

 private:
  uint64_t size_;
  std::vector<std::pair<uint64_t, std::string>> pieces_;
  uint64_t position_ = 0;
};

std::string localHeader(const std::string& name, uint32_t compressedSize) {
  return ziptest::le32(0x04034b50) + ziptest::le16(20) + ziptest::le16(0) + ziptest::le16(0) +
         ziptest::le32(0) + ziptest::le32(0) + ziptest::le32(compressedSize) +
         ziptest::le32(compressedSize) + ziptest::le16(static_cast<uint16_t>(name.size())) +
         ziptest::le16(0) + name;
}

// Offsets are added in 64 bits: a member that ends past 4 GiB is listed where it starts; a
// member starting past 4 GiB cannot be described by the format's 32-bit fields and rejects
// the archive, where 32-bit sums would wrap and list it at a false offset.
TEST(ZipFileScan, OffsetsNear4GiBDoNotWrap) {
  const uint32_t bigSize = 0xFFFFFFF0u;
  const std::string first = localHeader("big", bigSize);
  const uint64_t secondAt = first.size() + uint64_t{bigSize};
  const std::string second = localHeader("next", 0);

  SparseReader endsBeyond(secondAt, {{0, first}});
  SparseReader startsBeyond(secondAt + second.size(), {{0, first}, {secondAt, second}});
  ZipFile zip;  // after the readers, as it closes its reader when it goes
  ASSERT_TRUE(zip.open(&endsBeyond, true));
  ASSERT_EQ(zip.entryCount(), 1);
  EXPECT_EQ(zip.entry(0)->dataOffset, first.size());
  EXPECT_EQ(zip.entry(0)->compressedSize, bigSize);

  EXPECT_FALSE(zip.open(&startsBeyond, true));
  EXPECT_EQ(zip.entryCount(), 0);
}

// The fuzzer's seeds are what their names say.
TEST(ZipFileScan, SampleArchives) {
  const std::map<std::string, int> listed = {{"empty", 0},
                                             {"only-end-record", 0},
                                             {"stored", 1},
                                             {"deflated", 2},
                                             {"deflated-chunks", 1},
                                             {"descriptors", 3},
                                             {"descriptor-after-sizes", 2},
                                             {"many-descriptors", 60},
                                             {"comment", 1},
                                             {"empty-name", 1},
                                             {"names", 7},
                                             {"central-fallback", 3},
                                             {"longer-than-declared", 1},
                                             {"unknown-method", 1},
                                             {"bad-crc", 2},
                                             {"damaged-deflate", 2}};
  for (const ziptest::Sample& sample : ziptest::sampleArchives()) {
    SCOPED_TRACE(sample.name);
    Opened o(sample.bytes);
    const auto it = listed.find(sample.name);
    EXPECT_EQ(o.ok, it != listed.end());
    EXPECT_EQ(o.zip.entryCount(), it != listed.end() ? it->second : 0);
  }
}

}  // namespace
