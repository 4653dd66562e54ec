// The program's own open files (what they keep other opens and deletions from doing) and,
// for power loss, what they hold unflushed.
#include "platform/host/host_file_system_parts.h"

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

namespace platform::host {

namespace fs = std::filesystem;

int HostFileSystem::openFiles() const {
  const std::lock_guard<std::mutex> lock(own_);
  int handles = 0;
  for (const auto& entry : ownOpen_) handles += entry.second.handles;
  return handles;
}

// deleteEntry's short way on Linux asks this before it unlinks without calling gone: with either
// table filled, it could delete a file still held open or leave kept content behind.
bool HostFileSystem::keepsNoOwnFiles() const {
  const std::lock_guard<std::mutex> lock(own_);
  return ownOpen_.empty() && unflushed_.empty();
}

bool HostFileSystem::isOwnOpen(const fs::path& host) const {
  const std::lock_guard<std::mutex> lock(own_);
  return ownOpen_.count(host) != 0;
}

bool HostFileSystem::mayOpenBesideOwn(const fs::path& host, bool writing) const {
  const std::lock_guard<std::mutex> lock(own_);
  const auto found = ownOpen_.find(host);
  if (found == ownOpen_.end()) return true;
  // Every own handle shares the file for reading only: a reader may join readers.
  return !writing && found->second.writers == 0;
}

void HostFileSystem::ownOpened(const fs::path& host, bool writing) {
  const std::lock_guard<std::mutex> lock(own_);
  OwnOpen& open = ownOpen_[host];
  ++open.handles;
  if (writing) ++open.writers;
}

void HostFileSystem::ownClosed(const fs::path& host, bool writing) {
  const std::lock_guard<std::mutex> lock(own_);
  const auto found = ownOpen_.find(host);
  if (found == ownOpen_.end()) return;
  if (writing) --found->second.writers;
  // The entry must go with its last handle. isOwnOpen judges by its presence alone, so one left at
  // zero would keep the file from being deleted or renamed.
  if (--found->second.handles <= 0) ownOpen_.erase(found);
}

// Keeps the content a power loss would bring back, so it has to run before the file is emptied or
// written, as openFile does ahead of its openat. A new file is kept as empty content.
void HostFileSystem::beforeChange(const fs::path& host, bool isNew) {
  const std::lock_guard<std::mutex> lock(own_);
  if (!dropsUnflushed_) return;
  const std::string key = host.u8string();
  // Only the first change since a flush is kept: a file flushed as "A", then rewritten as "B" and
  // "C", still has "A" here.
  if (unflushed_.count(key) != 0) return;
  std::string durable;
  if (!isNew) {
    std::ifstream in(host, std::ios::binary);
    durable.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  unflushed_[key] = durable;
}

// With the kept content dropped, the next beforeChange reads the file again and takes what it then
// holds as durable.
void HostFileSystem::flushed(const fs::path& host) {
  const std::lock_guard<std::mutex> lock(own_);
  unflushed_.erase(host.u8string());
}

void HostFileSystem::gone(const fs::path& host) {
  const std::lock_guard<std::mutex> lock(own_);
  if (!unflushed_.empty()) unflushed_.erase(host.u8string());
}

void HostFileSystem::renamed(const fs::path& from, const fs::path& to) {
  const std::lock_guard<std::mutex> lock(own_);
  const auto found = unflushed_.find(from.u8string());
  if (found == unflushed_.end()) return;
  // The kept content follows the file, so that loseUnflushedWrites finds it under its new name.
  unflushed_[to.u8string()] = std::move(found->second);
  unflushed_.erase(found);
}

void HostFileSystem::loseUnflushedWrites() {
  const std::lock_guard<std::mutex> lock(own_);
  for (const auto& [key, durable] : unflushed_) {
    const fs::path host = fs::u8path(key);
    const Entry entry = lookUp(host);
    if (!entry.exists || entry.directory || entry.link) continue;
    if (entry.readOnly) setReadOnlyBits(host, false);
    // The stream is a temporary that closes at the end of this statement, so the bytes are out
    // before the read-only bits return.
    std::ofstream(host, std::ios::binary | std::ios::trunc) << durable;
    if (entry.readOnly) setReadOnlyBits(host, true);
  }
  unflushed_.clear();
}

}  // namespace platform::host
