// Fault injection: counted calls, failures and crashes on demand, a disk that fills up, reads
// and writes that go wrong.
#include "platform/host/host_file_system_parts.h"

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <string_view>

namespace platform::host {

namespace fs = std::filesystem;

// Runs the hook, counts the call, then applies a due crash or failure, in that order. An empty
// result lets the call go on.
FileResult HostFileSystem::countCall(const char* step, const DualString& path) {
  // Calls made from inside the hook pass uncounted; otherwise a hook that uses this file system
  // would re-enter itself.
  if (inHook_) return {};
  if (hook_) {
    inHook_ = true;
    try {
      hook_(step, path);
    } catch (...) {
      // Left set, the flag would let every later call pass uncounted.
      inHook_ = false;
      throw;
    }
    inHook_ = false;
  }
  // A worker thread makes calls too: the counters are shared.
  const std::lock_guard<std::mutex> lock(faults_);
  ++calls_;
  const auto counted = callsByStep_.find(std::string_view(step));
  if (counted != callsByStep_.end()) {
    ++counted->second;
  } else {
    callsByStep_.emplace(step, 1);
  }
  // A count of 0 is off. crashAtCall(3) lets two calls pass and throws at the third.
  if (callsUntilCrash_ > 0 && --callsUntilCrash_ == 0) {
    // Runs with faults_ held, and one thread cannot take a std::mutex twice, so
    // loseUnflushedWrites must not lock it.
    if (dropsUnflushed_) loseUnflushedWrites();
    throw Crash{step, path.toUtf8()};
  }
  // The step is compared before the count goes down, so failCallOf("read", 2) passes over other
  // steps and fails the second read.
  if (callsUntilFailure_ > 0 && (failedStep_.empty() || failedStep_ == step) &&
      --callsUntilFailure_ == 0) {
    injected_ = FileResult::failure(step, path, injectedCode_);
    return injected_;
  }
  return {};
}

bool HostFileSystem::countsOnly(const char* step) {
  const std::lock_guard<std::mutex> lock(faults_);
  // Nothing is counted before this answer, so a caller that gets false can go through countCall
  // without counting twice.
  if (hook_ || inHook_ || callsUntilCrash_ > 0 || callsUntilFailure_ > 0) return false;
  ++calls_;
  const auto counted = callsByStep_.find(std::string_view(step));
  if (counted != callsByStep_.end()) {
    ++counted->second;
  } else {
    callsByStep_.emplace(step, 1);
  }
  return true;
}

void HostFileSystem::failCall(int n, uint32_t code) {
  const std::lock_guard<std::mutex> lock(faults_);
  callsUntilFailure_ = n;
  failedStep_.clear();
  injectedCode_ = code;
}

// Shares one countdown with failCall: the later of the two replaces the earlier.
void HostFileSystem::failCallOf(const std::string& step, int n, uint32_t code) {
  const std::lock_guard<std::mutex> lock(faults_);
  callsUntilFailure_ = n;
  failedStep_ = step;
  injectedCode_ = code;
}

int HostFileSystem::calls() const {
  const std::lock_guard<std::mutex> lock(faults_);
  return calls_;
}

int HostFileSystem::callsOf(const std::string& step) const {
  const std::lock_guard<std::mutex> lock(faults_);
  const auto it = callsByStep_.find(step);
  return it == callsByStep_.end() ? 0 : it->second;
}

FileResult HostFileSystem::injectedFailure() const {
  const std::lock_guard<std::mutex> lock(faults_);
  return injected_;
}

void HostFileSystem::crashAtCall(int n) {
  const std::lock_guard<std::mutex> lock(faults_);
  callsUntilCrash_ = n;
}

void HostFileSystem::fillDiskAfter(int64_t bytes) {
  const std::lock_guard<std::mutex> lock(faults_);
  bytesUntilFull_ = bytes;
}

void HostFileSystem::corruptRead(int n, int at) {
  const std::lock_guard<std::mutex> lock(faults_);
  readsUntilCorruption_ = n;
  corruptedByte_ = at;
}

void HostFileSystem::shortenRead(int n) {
  const std::lock_guard<std::mutex> lock(faults_);
  readsUntilShort_ = n;
}

void HostFileSystem::loseOnTheWayToTheDisk(int n) {
  const std::lock_guard<std::mutex> lock(faults_);
  writesUntilLoss_ = n;
}

// Gives how much of a write still fits: with 10 bytes left, a write of 25 gets 10. The budget
// itself goes down in wrote; a negative budget means no limit.
uint32_t HostFileSystem::spaceFor(uint32_t length) {
  const std::lock_guard<std::mutex> lock(faults_);
  return bytesUntilFull_ >= 0 && bytesUntilFull_ < length ? static_cast<uint32_t>(bytesUntilFull_)
                                                          : length;
}

void HostFileSystem::wrote(const DualString& path, int64_t at, uint32_t length) {
  const std::lock_guard<std::mutex> lock(faults_);
  if (bytesUntilFull_ >= 0) bytesUntilFull_ -= length;
  useSpace(path, length);
  if (at < 0 || length == 0) return;
  const auto start = static_cast<uint64_t>(at);
  // What the write put on the disk replaces what an earlier one lost there.
  const auto lost = lostOnTheWay_.find(path.toUtf8());
  if (lost != lostOnTheWay_.end()) {
    // Offsets count from the start of the file and the end is excluded: a write of 50 bytes at 100
    // clears 100 to 149.
    lost->second.erase(lost->second.lower_bound(start), lost->second.lower_bound(start + length));
  }
  if (writesUntilLoss_ > 0 && --writesUntilLoss_ == 0) {
    // Only the write's last byte is marked, 149 in that example.
    lostOnTheWay_[path.toUtf8()].insert(start + length - 1);
  }
}

void HostFileSystem::changeOnTheDisk(const DualString& path, uint64_t offset, uint8_t* bytes,
                                     uint32_t length) {
  const std::lock_guard<std::mutex> lock(faults_);
  const auto lost = lostOnTheWay_.find(path.toUtf8());
  if (lost == lostOnTheWay_.end()) return;
  for (auto it = lost->second.lower_bound(offset); it != lost->second.end() && *it < offset + length;
       ++it) {
    // Flips the byte in the caller's buffer, not in the file: a mark at 149 in a buffer from
    // offset 128 changes bytes[21].
    bytes[*it - offset] ^= 0xFF;
  }
}

void HostFileSystem::changeRead(uint8_t* bytes, uint32_t* read) {
  const std::lock_guard<std::mutex> lock(faults_);
  // The n-th read uses up the countdown even when it got no bytes, and then nothing is changed.
  if (readsUntilCorruption_ > 0 && --readsUntilCorruption_ == 0 && *read > 0) {
    const uint32_t at =
        corruptedByte_ < 0 ? *read - 1 : std::min<uint32_t>(corruptedByte_, *read - 1);
    bytes[at] ^= 0xFF;
  }
  if (readsUntilShort_ > 0 && --readsUntilShort_ == 0 && *read > 0) --*read;
}

void HostFileSystem::useSpace(const DualString& path, uint64_t bytes) {
  if (path.length() < 2 || path.wide()[1] != u':') return;
  const auto given = freeSpace_.find(
      static_cast<char>(std::tolower(static_cast<unsigned char>(path.wide()[0] & 0x7F))));
  // Taking at most what is left keeps the unsigned count from wrapping below 0.
  if (given != freeSpace_.end()) given->second -= std::min(given->second, bytes);
}

void HostFileSystem::setFreeSpace(char drive, uint64_t bytes) {
  // Lower case, as useSpace and freeSpace look it up.
  freeSpace_[static_cast<char>(std::tolower(static_cast<unsigned char>(drive)))] = bytes;
}
}  // namespace platform::host
