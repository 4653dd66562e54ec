/*
 * Checks exlib::Crc32 against known values, zlib and a table derived bit by bit from the
 * polynomial. That table also drives a byte-wise loop, which serves as a second reference beside
 * zlib for update and updatePortable. The result must not depend on how the input is cut, so the
 * same bytes are also fed in uneven pieces.
 */
#include "archive/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "tests/support/zip_writer.h"

namespace {

uint32_t crcOf(const std::string& s) {
  exlib::Crc32 crc;
  crc.update(s.data(), s.size());
  return crc.value();
}

TEST(Crc32, KnownValues) {
  EXPECT_EQ(crcOf(""), 0u);  // the CRC of no bytes
  EXPECT_EQ(crcOf("123456789"), 0xCBF43926u);
  EXPECT_EQ(crcOf(std::string(32, '\0')), 0x190A55ADu);
  EXPECT_EQ(crcOf(std::string(32, '\xFF')), 0xFF6CAB0Bu);
}

TEST(Crc32, TableFollowsTheDefinition) {
  const uint32_t* table = exlib::Crc32::table();
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // One shift for each bit of the index, low bit first. For i = 128, seven shifts bring the bit
    // down to 1 and the eighth gives 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    ASSERT_EQ(table[i], c) << i;
  }
}

// Every length and alignment around the block sizes of both paths, in one piece and split
// into uneven pieces, against zlib's CRC and the byte-wise definition.
TEST(Crc32, AgreesWithZlibAndTheByteTableAtEveryLengthAndAlignment) {
  const std::string data = ziptest::mixedData(4096 + 64, 0.5, 3);
  const uint32_t* table = exlib::Crc32::table();
  for (size_t offset = 0; offset < 17; ++offset) {
    for (size_t length = 0; length <= 600; length += (length < 300 ? 1 : 37)) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << " length " << length);
      const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + offset;
      const auto expected = static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(length)));
      uint32_t bytewise = 0xFFFFFFFFu;
      for (size_t i = 0; i < length; ++i)
        bytewise = (bytewise >> 8) ^ table[(bytewise ^ p[i]) & 0xFF];
      ASSERT_EQ(~bytewise, expected);

      exlib::Crc32 whole;
      whole.update(p, length);
      ASSERT_EQ(whole.value(), expected);
      exlib::Crc32 portable;
      portable.updatePortable(p, length);
      ASSERT_EQ(portable.value(), expected);
      exlib::Crc32 pieces;
      // The steps run 1, 4, 13, 40, 24, 73, 26 and so on; the + 1 keeps them above 0, so the loop
      // advances, and min cuts the last piece to what is left.
      for (size_t done = 0, step = 1; done < length; done += step, step = step * 3 % 97 + 1) {
        pieces.update(p + done, std::min(step, length - done));
      }
      ASSERT_EQ(pieces.value(), expected);
    }
  }
}

TEST(Crc32, LargeBufferAgreesWithZlib) {
  const std::string data = ziptest::mixedData(3 << 20, 0.7, 11);
  EXPECT_EQ(crcOf(data), ziptest::zlibCrc32(data));
}

}  // namespace
