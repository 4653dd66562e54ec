#pragma once

#include <cstdint>
#include <cstring>

#include "archive/zip_file.h"

namespace exlib {

// An archive held in memory, as a FileReader: the bytes are not copied and must outlive it.
// Used where an archive never touches a disk (the fuzzer, tests, benchmarks).
class MemoryFileReader : public ZipFile::FileReader {
 public:
  MemoryFileReader(const void* data, uint64_t size)
      : data_(static_cast<const unsigned char*>(data)), size_(size) {}

  bool open() override {
    open_ = true;
    position_ = 0;
    return true;
  }
  bool close() override {
    const bool was = open_;
    open_ = false;
    position_ = 0;
    return was;
  }
  uint64_t size() override { return open_ ? size_ : 0; }
  uint64_t remaining() override { return open_ && position_ < size_ ? size_ - position_ : 0; }
  uint64_t read(void* buffer, uint64_t length) override {
    const uint64_t n = remaining() < length ? remaining() : length;
    if (n > 0) std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
  }
  uint64_t tell() override { return open_ ? position_ : 0; }
  uint64_t seek(uint64_t position) override {
    if (!open_) return 0;
    position_ = position;
    return position_;
  }

 private:
  const unsigned char* data_;  // the archive's bytes, not owned
  uint64_t size_;              // their count
  bool open_ = false;
  uint64_t position_ = 0;
};

}  // namespace exlib
