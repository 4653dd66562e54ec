// The verified writer: files of every size written in blocks and read back from the disk, on
// the sandbox and (in the Windows build) the real file system; every fault of a block's write
// and read-back at its first, a middle and its last block, and of the file's flush; a disk
// that lies; and the owner giving a file up at each stage of the pipeline.
#include "placer/verified_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/services.h"
#include "tests/support/held_threads.h"
#include "tests/support/platform_under_test.h"

namespace {

using Failure = VerifiedWriter::Failure;

// Two sectors of 4,096 bytes: small files have one block, a few KiB several.
constexpr uint32_t kBlock = 8192;
constexpr uint32_t kSector = 4096;

// Bytes that differ from block to block and from their neighbours.
std::string patternOf(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4093) & 0xFF);
  return bytes;
}

class VerifiedWriterTest : public testing::Test {
 protected:
  // Opens `name` in the scratch folder for writing.
  std::unique_ptr<platform::OpenFile> open(const char16_t* name) {
    made_.push_back(root_ + DualString(u"\\") + name);
    std::unique_ptr<platform::OpenFile> file;
    EXPECT_TRUE(platform::files().openWriteThrough(made_.back(), &file));
    return file;
  }

  // Everything the file holds, read through an ordinary handle.
  std::string contents(const DualString& path) {
    std::unique_ptr<platform::OpenFile> file;
    if (!platform::files().openWriteThrough(path, &file)) return "<cannot open>";
    std::string bytes(1 << 20, '\0');
    uint32_t read = 0;
    EXPECT_TRUE(file->read(bytes.data(), static_cast<uint32_t>(bytes.size()), &read));
    bytes.resize(read);
    return bytes;
  }

  // Writes `bytes` through a writer in chunks of `chunk` bytes (as the archive reader hands
  // them over), then finishes; false when add or finish failed.
  static bool writeAll(VerifiedWriter& writer, platform::OpenFile& file, const std::string& bytes,
                       size_t chunk = 3000) {
    writer.begin(file);
    for (size_t at = 0; at < bytes.size(); at += chunk) {
      const size_t n = std::min(chunk, bytes.size() - at);
      if (!writer.add(bytes.data() + at, static_cast<uint32_t>(n))) return false;
    }
    return writer.finish();
  }

  void usePlatform(const std::string& name) {
    platform_ = makePlatform(name);
    root_ = platform_->scratchFolder();
  }
  void TearDown() override {
    for (const DualString& path : made_) platform::files().deleteFile(path);
    platform_.reset();
  }

  std::unique_ptr<PlatformUnderTest> platform_;
  DualString root_;
  std::vector<DualString> made_;
};

class VerifiedWriterOnEachPlatform : public VerifiedWriterTest,
                                     public testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override { usePlatform(GetParam()); }
};

// Empty, one byte, a sector less one and more one, exactly a block, several blocks with a last
// partial sector: each byte read back from the disk and matched, the file holding exactly them.
TEST_P(VerifiedWriterOnEachPlatform, EverySizeIsWrittenAndReadBackFromTheDisk) {
  const size_t sizes[] = {0, 1, kSector - 1, kSector + 1, kBlock, 3 * kBlock + kSector + 5};
  VerifiedWriter writer(kBlock, [] { return true; });
  for (const size_t size : sizes) {
    SCOPED_TRACE(size);
    const auto callsOf = [&](const char* step) {
      return platform_->hostFiles() ? platform_->hostFiles()->callsOf(step) : 0;
    };
    const int writesBefore = callsOf("write");
    const int readsBefore = callsOf("read");
    const int flushesBefore = callsOf("flush");
    const std::u16string name =
        u"size" + std::u16string(1, static_cast<char16_t>(u'a' + made_.size())) + u".bin";
    auto file = open(name.c_str());
    ASSERT_TRUE(file);
    const std::string bytes = patternOf(size);
    ASSERT_TRUE(writeAll(writer, *file, bytes));
    EXPECT_EQ(Failure::kNone, writer.failure());
    EXPECT_EQ(size, writer.verifiedBytes());
    if (platform_->hostFiles() != nullptr) {
      // One write and one read from the disk per block, whatever the chunks were, and one
      // flush of a file with bytes in it.
      const int blocks = static_cast<int>((size + kBlock - 1) / kBlock);
      EXPECT_EQ(blocks, callsOf("write") - writesBefore);
      EXPECT_EQ(blocks, callsOf("read") - readsBefore);
      EXPECT_EQ(size > 0 ? 1 : 0, callsOf("flush") - flushesBefore);
    }
    ASSERT_TRUE(file->close());
    EXPECT_EQ(bytes, contents(made_.back()));
  }
  EXPECT_EQ(2 * kBlock, writer.bufferBytes());  // two blocks, however many files
}

INSTANTIATE_TEST_SUITE_P(AllFileSystems, VerifiedWriterOnEachPlatform,
                         testing::ValuesIn(platformNames()), platformTestName);

// A fault of one block, armed on the sandbox.
struct BlockFault {
  const char* what;
  Failure failure;
  // Arms the fault for the n-th block (1: the first) of a file; 0 turns it off.
  void (*arm)(platform::host::HostFileSystem& files, int n);
};

const BlockFault kBlockFaults[] = {
    {"the write fails", Failure::kWrite,
     [](platform::host::HostFileSystem& files, int n) { files.failCallOf("write", n); }},
    {"the disk is full", Failure::kWrite,
     [](platform::host::HostFileSystem& files, int n) {
       files.fillDiskAfter(n == 0 ? -1 : int64_t{n - 1} * kBlock);
     }},
    {"the read-back fails", Failure::kReadBack,
     [](platform::host::HostFileSystem& files, int n) { files.failCallOf("read", n); }},
    {"the read-back comes back short", Failure::kReadBack,
     [](platform::host::HostFileSystem& files, int n) { files.shortenRead(n); }},
    {"the read-back differs", Failure::kDiffer,
     [](platform::host::HostFileSystem& files, int n) { files.corruptRead(n, -1); }},
    {"the disk lies", Failure::kDiffer,
     [](platform::host::HostFileSystem& files, int n) { files.loseOnTheWayToTheDisk(n); }},
};

class VerifiedWriterFaults : public VerifiedWriterTest {
 protected:
  void SetUp() override { usePlatform("host"); }
  platform::host::HostFileSystem& files() { return *platform_->hostFiles(); }
};

// Each fault at the first, a middle and the last block of a file of four blocks, and at the
// only block of the small files: the file fails with the fault's failure, the blocks before
// it were verified, and no block after it is written.
TEST_F(VerifiedWriterFaults, EachFaultOfABlockEndsTheFileThereWithItsFailure) {
  const struct {
    size_t size;
    int block;  // the block at fault
  } places[] = {{3 * kBlock + 5, 1}, {3 * kBlock + 5, 2}, {3 * kBlock + 5, 4},
                {1, 1},              {kSector - 1, 1},   {kSector + 1, 1}};
  for (const BlockFault& fault : kBlockFaults) {
    for (const auto& place : places) {
      SCOPED_TRACE(std::string(fault.what) + ", block " + std::to_string(place.block) + " of " +
                   std::to_string(place.size) + " bytes");
      VerifiedWriter writer(kBlock, [] { return true; });
      auto file = open(u"fault.bin");
      ASSERT_TRUE(file);
      const int writesBefore = files().callsOf("write");
      fault.arm(files(), place.block);
      EXPECT_FALSE(writeAll(writer, *file, patternOf(place.size)));
      fault.arm(files(), 0);
      EXPECT_EQ(fault.failure, writer.failure());
      EXPECT_EQ(uint64_t{kBlock} * (place.block - 1), writer.verifiedBytes());
      EXPECT_EQ(place.block, files().callsOf("write") - writesBefore);
      // The failure names its call, or says what was wrong.
      EXPECT_TRUE(!writer.failedCall().ok() || std::string(writer.failedCheck()) != "");
      file.reset();
      platform::files().deleteFile(made_.back());
    }
  }
}

// The flush after the last block fails: every block was read back and matched, yet the file
// fails as a write.
TEST_F(VerifiedWriterFaults, AFailedFlushAfterTheLastBlockFailsTheFile) {
  VerifiedWriter writer(kBlock, [] { return true; });
  auto file = open(u"flush.bin");
  files().failCallOf("flush", 1);
  EXPECT_FALSE(writeAll(writer, *file, patternOf(2 * kBlock + 1)));
  EXPECT_EQ(Failure::kWrite, writer.failure());
  EXPECT_STREQ("flush", writer.failedCall().step());
  EXPECT_EQ(2u * kBlock + 1, writer.verifiedBytes());
}

TEST_F(VerifiedWriterFaults, AReaderThatCannotBeOpenedFailsTheReadBack) {
  VerifiedWriter writer(kBlock, [] { return true; });
  auto file = open(u"reader.bin");
  files().failCallOf("open to read back", 1);
  EXPECT_FALSE(writeAll(writer, *file, patternOf(kBlock + 1)));
  EXPECT_EQ(Failure::kReadBack, writer.failure());
  EXPECT_STREQ("open to read back", writer.failedCall().step());
  EXPECT_EQ(0u, writer.verifiedBytes());
  EXPECT_EQ(1, files().callsOf("write"));
}

// An open file whose disk reader reads through the cache, as the read-back through the
// writing handle did.
class CachedReadBack : public platform::OpenFile {
 public:
  CachedReadBack(std::unique_ptr<platform::OpenFile> file, DualString path)
      : file_(std::move(file)), path_(std::move(path)) {}
  platform::FileResult write(const void* data, uint32_t length, uint32_t* written) override {
    return file_->write(data, length, written);
  }
  platform::FileResult flush() override { return file_->flush(); }
  platform::FileResult moveBack(uint32_t length) override { return file_->moveBack(length); }
  platform::FileResult read(void* data, uint32_t length, uint32_t* read) override {
    return file_->read(data, length, read);
  }
  platform::FileResult setEndOfFile() override { return file_->setEndOfFile(); }
  platform::FileResult close() override { return file_->close(); }
  platform::FileResult openDiskReader(std::unique_ptr<platform::DiskReader>* reader) override {
    *reader = std::make_unique<Reader>(path_);
    return {};
  }

 private:
  // Reads through the cache, the file opened anew for each read (shared with the writer, as
  // a second handle beside the writing one must be).
  class Reader : public platform::DiskReader {
   public:
    explicit Reader(DualString path) : path_(std::move(path)) {}
    platform::FileResult read(uint64_t offset, uint32_t length, const uint8_t** bytes,
                              uint32_t* read) override {
      *read = 0;
      std::unique_ptr<platform::ReadOnlyFile> file;
      platform::FileResult result = platform::files().openForReading(path_, &file);
      if (!result) return result;
      // From the start of the file: skip to the offset, then read.
      std::vector<uint8_t> skipped(static_cast<size_t>(offset));
      uint32_t count = 0;
      if (offset > 0) result = file->read(skipped.data(), static_cast<uint32_t>(offset), &count);
      bytes_.resize(length);
      *bytes = bytes_.data();
      if (result) result = file->read(bytes_.data(), length, read);
      return result;
    }

   private:
    DualString path_;
    std::vector<uint8_t> bytes_;
  };

  std::unique_ptr<platform::OpenFile> file_;
  DualString path_;
};

// A disk that lies about one block: the cache holds what was written, the disk other bytes.
// Read back from the disk, the block differs; read back through the cache, as before, the lie
// passes, and only the disk reader shows what the disk holds.
TEST_F(VerifiedWriterFaults, ADiskThatLiesIsCaughtOnlyByReadingTheDisk) {
  const std::string bytes = patternOf(3 * kBlock + 5);
  {
    VerifiedWriter writer(kBlock, [] { return true; });
    auto file = open(u"lies.bin");
    files().loseOnTheWayToTheDisk(2);
    EXPECT_FALSE(writeAll(writer, *file, bytes));
    EXPECT_EQ(Failure::kDiffer, writer.failure());
    EXPECT_EQ(kBlock, writer.verifiedBytes());
  }
  {
    VerifiedWriter writer(kBlock, [] { return true; });
    made_.push_back(root_ + DualString(u"\\cached.bin"));
    std::unique_ptr<platform::OpenFile> opened;
    ASSERT_TRUE(platform::files().openWriteThrough(made_.back(), &opened));
    CachedReadBack file(std::move(opened), made_.back());
    files().loseOnTheWayToTheDisk(2);
    EXPECT_TRUE(writeAll(writer, file, bytes));
    EXPECT_EQ(bytes.size(), writer.verifiedBytes());
    ASSERT_TRUE(file.close());  // the file opened again below is not shared for writing
    EXPECT_EQ(bytes, contents(made_.back()));  // what the cache says
    std::unique_ptr<platform::OpenFile> again;
    ASSERT_TRUE(platform::files().openWriteThrough(made_.back(), &again));
    std::unique_ptr<platform::DiskReader> device;
    ASSERT_TRUE(again->openDiskReader(&device));
    const uint8_t* back = nullptr;
    uint32_t read = 0;
    ASSERT_TRUE(device->read(0, static_cast<uint32_t>(bytes.size()), &back, &read));
    ASSERT_EQ(bytes.size(), read);
    EXPECT_NE(bytes, std::string(reinterpret_cast<const char*>(back), read));  // what the disk holds
  }
}

// The owner gives the file up at each stage: while it waits for the block in flight at a
// hand-over, while it waits for the last block, and (abandon) with a block in flight. The
// block in flight is always finished and checked; no block is started after that.
TEST_F(VerifiedWriterFaults, GivingUpAtEachStageStartsNoFurtherBlock) {
  const std::string bytes = patternOf(3 * kBlock + 5);
  // Each job waits for two of its owner's waits: the owner listens twice before it runs.
  HeldThreads threads(3);
  {
    SCOPED_TRACE("waiting for the first block, when the second is full");
    int listened = 0;
    VerifiedWriter writer(kBlock, [&] { return ++listened < 2; });
    auto file = open(u"handover.bin");
    writer.begin(*file);
    EXPECT_TRUE(writer.add(bytes.data(), kBlock));  // the first block goes
    EXPECT_EQ(1, threads.jobsStarted());
    EXPECT_FALSE(writer.add(bytes.data() + kBlock, kBlock));  // waits for it: given up
    EXPECT_EQ(Failure::kStopped, writer.failure());
    EXPECT_EQ(2, listened);
    EXPECT_EQ(kBlock, writer.verifiedBytes());  // the block in flight was finished
    EXPECT_FALSE(writer.add(bytes.data(), 1));
    writer.abandon();
    EXPECT_EQ(1, threads.jobsStarted());
    EXPECT_EQ(1, files().callsOf("write"));
  }
  {
    SCOPED_TRACE("waiting for the last block");
    VerifiedWriter writer(kBlock, [] { return false; });
    auto file = open(u"finish.bin");
    writer.begin(*file);
    EXPECT_TRUE(writer.add(bytes.data(), 100));
    EXPECT_FALSE(writer.finish());
    EXPECT_EQ(Failure::kStopped, writer.failure());
    EXPECT_EQ(100u, writer.verifiedBytes());  // written and checked all the same
  }
  {
    SCOPED_TRACE("abandoned with a block in flight");
    VerifiedWriter writer(kBlock, [] { return true; });
    auto file = open(u"abandon.bin");
    const int started = threads.jobsStarted();
    writer.begin(*file);
    EXPECT_TRUE(writer.add(bytes.data(), kBlock + 10));
    EXPECT_TRUE(threads.jobPending());
    writer.abandon();
    EXPECT_FALSE(threads.jobPending());
    EXPECT_EQ(Failure::kStopped, writer.failure());
    EXPECT_EQ(kBlock, writer.verifiedBytes());
    EXPECT_EQ(started + 1, threads.jobsStarted());  // the 10 bytes at hand never went
  }
}

// A fault of the block in flight found while the owner gives up keeps its own failure.
TEST_F(VerifiedWriterFaults, AFaultFoundWhenGivingUpIsKept) {
  HeldThreads threads(1);
  VerifiedWriter writer(kBlock, [] { return true; });
  auto file = open(u"kept.bin");
  writer.begin(*file);
  files().corruptRead(1);
  EXPECT_TRUE(writer.add(patternOf(kBlock).data(), kBlock));
  writer.abandon();
  EXPECT_EQ(Failure::kDiffer, writer.failure());
}

// Without a thread of its own the writer checks each block when it is handed over.
TEST_F(VerifiedWriterFaults, WithoutAWorkerEachBlockIsCheckedWhenHandedOver) {
  struct NoThreads : platform::Threads {
    std::unique_ptr<platform::Worker> startWorker() override { return nullptr; }
  } none;
  platform::Services services = platform::installed();
  services.threads = &none;
  const platform::Services before = platform::install(services);
  {
    VerifiedWriter writer(kBlock, [] { return true; });
    auto file = open(u"inline.bin");
    const std::string bytes = patternOf(2 * kBlock + 1);
    writer.begin(*file);
    EXPECT_TRUE(writer.add(bytes.data(), kBlock));
    EXPECT_EQ(kBlock, writer.verifiedBytes());  // at once
    files().corruptRead(1);
    EXPECT_FALSE(writer.add(bytes.data() + kBlock, kBlock));
    EXPECT_EQ(Failure::kDiffer, writer.failure());
    writer.abandon();
  }
  platform::install(before);
}

}  // namespace
