/*
 * Moves a file's bytes through two alternating blocks and proves each block by comparing it with
 * what the disk returns. add() fills one block, handOver() swaps the two and starts the job, and
 * the owner takes the job's outcome in collect() the next time it waits. The job fields need no
 * lock because the owner sets them before the start and reads them after the wait. The first
 * failure recorded stays until the next begin(), and each file ends with finish() or abandon().
 */
#include "placer/verified_writer.h"

#include <algorithm>
#include <cstring>

#include "platform/services.h"

namespace {

// How long the owner waits for the disk between two looks at the window.
constexpr uint32_t kListenMilliseconds = 20;

}  // namespace

VerifiedWriter::VerifiedWriter(uint32_t blockBytes, std::function<bool()> whileWaiting)
    : blockBytes_(blockBytes),
      whileWaiting_(std::move(whileWaiting)),
      worker_(platform::threads().startWorker()) {}

VerifiedWriter::~VerifiedWriter() {
  // First: the job in flight uses the blocks and the reader.
  worker_.reset();
}

// Does not wait, so no block may be in flight. filling_ is left as it is, since either block can
// be the first.
void VerifiedWriter::begin(platform::OpenFile& file) {
  file_ = &file;
  reader_.reset();
  blocks_[0].length = 0;
  blocks_[1].length = 0;
  handedOver_ = 0;
  verified_ = 0;
  failure_ = Failure::kNone;
  failedCall_ = platform::FileResult();
  failedCheck_ = "";
}

bool VerifiedWriter::add(const void* data, uint32_t length) {
  if (failure_ != Failure::kNone || file_ == nullptr) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (length > 0) {
    // Fetched anew on each pass because handOver() swaps the blocks. With blocks of 4096 bytes and
    // 4000 filled, adding 300 copies 96, hands the block over and puts the other 204 into the
    // next.
    Block& block = blocks_[filling_];
    if (block.bytes.size != blockBytes_) block.bytes.resize(blockBytes_, false);
    const uint32_t n = std::min(length, blockBytes_ - block.length);
    std::memcpy(block.bytes.data + block.length, bytes, n);
    block.length += n;
    bytes += n;
    length -= n;
    if (block.length == blockBytes_ && !handOver()) return false;
  }
  return true;
}

bool VerifiedWriter::finish() {
  // The result can be ignored: a failure is kept in failure_, and the wait below must happen
  // either way before the file is given back.
  if (failure_ == Failure::kNone && file_ != nullptr && blocks_[filling_].length > 0) handOver();
  waitForBlockInFlight(true);
  // Once, with no block in flight: every block is on the disk already.
  if (failure_ == Failure::kNone && file_ != nullptr && handedOver_ > 0) {
    if (const platform::FileResult flushed = file_->flush(); !flushed) {
      failure_ = Failure::kWrite;
      failedCall_ = flushed;
    }
  }
  endFile();
  return failure_ == Failure::kNone;
}

void VerifiedWriter::abandon() {
  // The wait can rethrow what the job threw. It is held back until endFile() has let go of the
  // file.
  std::exception_ptr threw;
  try {
    waitForBlockInFlight(false);
  } catch (...) {
    threw = std::current_exception();
  }
  if (failure_ == Failure::kNone) failure_ = Failure::kStopped;
  endFile();
  if (threw) std::rethrow_exception(threw);
}

bool VerifiedWriter::handOver() {
  // The other block must be free before the swap, or its bytes would be overwritten while the job
  // still reads them.
  if (!waitForBlockInFlight(true)) return false;
  Block& block = blocks_[filling_];
  block.offset = handedOver_;
  handedOver_ += block.length;
  filling_ = 1 - filling_;
  blocks_[filling_].length = 0;
  jobFailure_ = Failure::kNone;
  jobCall_ = platform::FileResult();
  jobCheck_ = "";
  jobThrew_ = nullptr;
  inFlight_ = true;
  const Block* job = &block;
  if (worker_) {
    worker_->start([this, job] { writeBlock(*job); });
    return true;
  }
  // Collected at once, so inFlight_ is never left set without a worker to wait on.
  writeBlock(block);
  collect();
  return failure_ == Failure::kNone;
}

bool VerifiedWriter::waitForBlockInFlight(bool listening) {
  bool wanted = true;
  if (inFlight_) {
    if (listening) {
      while (!worker_->wait(kListenMilliseconds)) {
        // A false answer does not end the wait, because the job still uses the block and the file.
        // The callback stands first in the condition so that it goes on being called after that.
        wanted = (!whileWaiting_ || whileWaiting_()) && wanted;
      }
    } else {
      worker_->wait(platform::kWaitForever);
    }
    // The window may have abandoned the file meanwhile, which took the outcome already.
    if (inFlight_) collect();
  }
  if (!wanted && failure_ == Failure::kNone) failure_ = Failure::kStopped;
  return failure_ == Failure::kNone;
}

void VerifiedWriter::collect() {
  // Cleared before anything can be thrown, so that a later wait does not collect the same job
  // twice.
  inFlight_ = false;
  if (jobThrew_) {
    const std::exception_ptr threw = jobThrew_;
    jobThrew_ = nullptr;
    std::rethrow_exception(threw);
  }
  if (jobFailure_ == Failure::kNone) {
    // handOver() swapped the blocks, so the finished one is the one not being filled.
    verified_ += blocks_[1 - filling_].length;
  } else if (failure_ == Failure::kNone) {
    failure_ = jobFailure_;
    failedCall_ = jobCall_;
    failedCheck_ = jobCheck_;
  }
}

void VerifiedWriter::writeBlock(const Block& block) {
  try {
    uint32_t written = 0;
    const platform::FileResult result = file_->write(block.bytes.data, block.length, &written);
    if (!result) {
      failJob(Failure::kWrite, result, "");
      return;
    }
    verifyWrite(block, written);
  } catch (...) {
    // Thrown on the owner's thread by collect().
    jobThrew_ = std::current_exception();
  }
}

void VerifiedWriter::verifyWrite(const Block& block, uint32_t written) {
  if (written < block.length) {
    failJob(Failure::kWrite, platform::FileResult(), "fewer bytes written than asked for");
    return;
  }
  // Opened after the file's first write and kept for its later blocks.
  if (!reader_) {
    if (const platform::FileResult opened = file_->openDiskReader(&reader_); !opened) {
      failJob(Failure::kReadBack, opened, "");
      return;
    }
  }
  const uint8_t* back = nullptr;
  uint32_t read = 0;
  const platform::FileResult result = reader_->read(block.offset, block.length, &back, &read);
  if (!result) {
    failJob(Failure::kReadBack, result, "");
    return;
  }
  // A short read must stop here, since the compare below covers the full block length.
  if (read < block.length) {
    failJob(Failure::kReadBack, platform::FileResult(), "fewer bytes read back than written");
    return;
  }
  if (std::memcmp(back, block.bytes.data, block.length) != 0) {
    failJob(Failure::kDiffer, platform::FileResult(),
            "the bytes read back from the disk differ from those written");
  }
}

// Writes the job fields and not failure_, which the owner may read while the job runs. Only the
// pointer `check` is kept, so it must be a string that lasts.
void VerifiedWriter::failJob(Failure failure, const platform::FileResult& call,
                             const char* check) {
  jobFailure_ = failure;
  jobCall_ = call;
  jobCheck_ = check;
}

void VerifiedWriter::endFile() {
  reader_.reset();
  file_ = nullptr;
  blocks_[0].length = 0;
  blocks_[1].length = 0;
}
