#pragma once

// Reading a generated data file whole, for the edition's tests.

#include <cstdint>
#include <vector>

#include "edition/content_generator.h"

// The bytes of a data file, read through its stream in pieces of the given size.
inline std::vector<uint8_t> readAll(const DataFilePlan& plan, size_t piece = 100000) {
  DataFileStream stream(plan);
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> buffer(piece);
  for (size_t n; (n = stream.read(buffer.data(), buffer.size())) > 0;) {
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<long>(n));
  }
  return bytes;
}
