#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "archive/tu_prim.h"
#include "platform/file_system.h"
#include "platform/worker.h"

// The bytes of one file at a time, written in large blocks and checked on the disk itself:
// each block is written through (on the disk when the write returns), read back past the
// system's cache (DiskReader) and compared with what was written; after the last block the
// file is flushed once, for what write-through leaves to the flush (its length, its place on
// the disk). A block is written and checked on a worker thread while the owner fills the
// next, so that the processor and the disk work at once; the writer holds two blocks (one
// filling, one in flight) beside the disk reader's buffer.
//
// Only the owner's thread calls it. The worker makes the block's file calls and the compare,
// nothing else; the owner touches the file only while no block is in flight (before the first
// add, after finish or abandon). Where no worker can be started, each block is written and
// checked when it is handed over.
class VerifiedWriter {
 public:
  // What ended a file early.
  enum class Failure {
    kNone,
    kWrite,     // a block could not be written or fully written, or the file not flushed
    kReadBack,  // it could not be read back (the disk reader not opened, a read failed or short)
    kDiffer,    // the bytes read back differ from those written
    kStopped,   // the owner gave the file up while it waited (see whileWaiting)
  };

  // `blockBytes`: the size of a block, a multiple of any sector size (4,096 bytes at least).
  // `whileWaiting` runs every few milliseconds while the owner waits for the block in flight
  // (to let the window be heard); when it answers false the file is given up: the block at
  // hand is not started.
  VerifiedWriter(uint32_t blockBytes, std::function<bool()> whileWaiting);
  // Waits for the block in flight, if any.
  ~VerifiedWriter();
  VerifiedWriter(const VerifiedWriter&) = delete;
  VerifiedWriter& operator=(const VerifiedWriter&) = delete;

  // Begins a file: its bytes go to `file` from its current position, its start.
  void begin(platform::OpenFile& file);
  // Takes the next bytes of the file; each full block is handed to the worker, after the one
  // in flight was checked (waiting for it if need be). False once the file failed or was given
  // up (failure() tells why); then nothing more is written.
  bool add(const void* data, uint32_t length);
  // Hands over the last, partial block, waits until every block was checked and flushes the
  // file. True when each byte added was read back from the disk and matched and the file was
  // flushed; the file is the owner's again.
  bool finish();
  // Waits for the block in flight (without letting the window be heard) and drops the rest:
  // the file is the owner's again. failure() tells how the block in flight ended.
  void abandon();

  Failure failure() const { return failure_; }
  // The system call that failed, when one did; else success, and failedCheck() says what
  // was wrong.
  const platform::FileResult& failedCall() const { return failedCall_; }
  const char* failedCheck() const { return failedCheck_; }
  // The bytes of the file read back from the disk and matched so far.
  uint64_t verifiedBytes() const { return verified_; }
  // The memory held for blocks: two blocks once the first was filled, 0 before.
  uint32_t bufferBytes() const { return blocks_[0].bytes.size + blocks_[1].bytes.size; }

 private:
  struct Block {
    exlib::Tu_prim<unsigned char> bytes;  // blockBytes_, allocated when first filled
    uint32_t length = 0;                  // the bytes of the file it holds
    uint64_t offset = 0;                  // where they go in the file
  };

  // Hands the filling block to the worker, once the one in flight was checked.
  bool handOver();
  // Waits for the block in flight, letting the window be heard when `listening`, and takes
  // its outcome. False when the file failed or was given up.
  bool waitForBlockInFlight(bool listening);
  // Takes the outcome of the block that ended; what the job threw is thrown here.
  void collect();
  // The worker's job: writes the block, then verifyWrite.
  void writeBlock(const Block& block);
  // Checks that the block was fully written, reads it back from the disk and compares.
  void verifyWrite(const Block& block, uint32_t written);
  // Records the first failure of a job.
  void failJob(Failure failure, const platform::FileResult& call, const char* check);
  // Drops the file and its disk reader.
  void endFile();

  const uint32_t blockBytes_;
  const std::function<bool()> whileWaiting_;
  std::unique_ptr<platform::Worker> worker_;  // none: blocks are checked when handed over
  platform::OpenFile* file_ = nullptr;        // the file being written
  std::unique_ptr<platform::DiskReader> reader_;  // its disk reader, opened by the first job
  Block blocks_[2];
  int filling_ = 0;              // the block being filled; the other may be in flight
  bool inFlight_ = false;        // the other block was handed over and not yet collected
  uint64_t handedOver_ = 0;      // bytes of the file handed to the worker
  uint64_t verified_ = 0;        // bytes of the file checked and matched
  Failure failure_ = Failure::kNone;
  platform::FileResult failedCall_;
  const char* failedCheck_ = "";
  // What the job in flight left: read by the owner only after the wait saw it end.
  Failure jobFailure_ = Failure::kNone;
  platform::FileResult jobCall_;
  const char* jobCheck_ = "";
  std::exception_ptr jobThrew_;
};
