#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/memory_file_reader.h"
#include "archive/zip_file.h"

// Stand-ins for the archive reader's callers: a sink that records every chunk, and an
// in-memory source that counts how often it is opened and closed, and the bytes read.
namespace ziptest {

class RecordingWriter final : public exlib::ZipFile::FileWriter {
 public:
  uint64_t write(const void* data, uint64_t length) override {
    chunks.push_back(length);
    bytes.append(static_cast<const char*>(data), static_cast<size_t>(length));
    return length / resultDivisor;
  }

  std::vector<uint64_t> chunks;  // the length of every call, in order
  std::string bytes;             // everything written
  uint64_t resultDivisor = 1;    // write answers length / resultDivisor
};

class CountingReader final : public exlib::MemoryFileReader {
 public:
  explicit CountingReader(const std::string& archive)
      : MemoryFileReader(archive.data(), archive.size()) {}
  bool open() override {
    ++opens;
    isOpen = true;
    return MemoryFileReader::open();
  }
  bool close() override {
    ++closes;
    isOpen = false;
    return MemoryFileReader::close();
  }
  uint64_t read(void* buffer, uint64_t length) override {
    const uint64_t n = MemoryFileReader::read(buffer, length);
    bytesRead += n;
    return n;
  }

  int opens = 0;
  int closes = 0;
  bool isOpen = false;
  uint64_t bytesRead = 0;
};

}  // namespace ziptest
