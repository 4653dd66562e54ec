#pragma once

#include <cstddef>
#include <cstdint>

namespace exlib {

// The CRC-32 of ZIP and gzip (reflected, polynomial 0xEDB88320), accumulated over any number of
// pieces: `state` starts at 0xFFFFFFFF, each byte b turns it into
// (state >> 8) ^ table[(state ^ b) & 0xFF], and the finished CRC is ~state. The tables are
// computed once at compile time and shared; on processors with carry-less multiplication long
// pieces are folded 64 bytes at a step, which gives the same results several times faster.
class Crc32 {
 public:
  void update(const void* data, size_t length);
  // The same through the sixteen-table path alone, as on processors without the instruction.
  void updatePortable(const void* data, size_t length);
  uint32_t value() const { return ~state; }

  // The byte-wise table (256 entries): entry i is i after eight rounds of
  // "shift right by one, then xor 0xEDB88320 if the bit shifted out was 1".
  static const uint32_t* table();
  // Whether update uses the carry-less multiplication path on this processor.
  static bool usesCarrylessMultiply();

  uint32_t state = 0xFFFFFFFF;  // the running CRC register before the final complement
};

}  // namespace exlib
