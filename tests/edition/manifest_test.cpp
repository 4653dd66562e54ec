/*
 * Checks the manifest text in both directions and the checksum that its lines carry. Entries pass
 * through formatManifest and back through parseManifest, then hand-written lines show how strictly
 * the form of size, checksum and name is read. FileChecksum is tested by itself, in one piece and
 * in several.
 */
#include "edition/manifest.h"

#include <gtest/gtest.h>

namespace {

TEST(Manifest, FormatsAndParsesBackTheSameEntries) {
  // Covers a checksum with leading zeros, a name with blanks, an empty file and a size beyond 32
  // bits.
  const std::vector<ManifestEntry> entries = {
      {"bgm.arc", 592696, 0xf4a74734u},
      {"doc/はじめにお読みください.txt", 320, 0x0000abcdu},
      {"name with blanks.dat", 0, 0xffffffffu},
      {"huge.arc", 5000000000ull, 1},
  };
  const std::string text = formatManifest("rapto_hoshioka", entries);
  EXPECT_EQ(text.rfind("# rapto_hoshioka", 0), 0u);
  // The line feed in front shows that the entry starts its line.
  EXPECT_NE(text.find("\n592696 f4a74734 bgm.arc\n"), std::string::npos);
  EXPECT_NE(text.find("\n0 ffffffff name with blanks.dat\n"), std::string::npos);
  std::vector<ManifestEntry> parsed;
  ASSERT_TRUE(parseManifest(text, &parsed));
  EXPECT_EQ(parsed, entries);
  ASSERT_NE(findManifestEntry(parsed, "huge.arc"), nullptr);
  EXPECT_EQ(findManifestEntry(parsed, "huge.arc")->size, 5000000000ull);
  EXPECT_EQ(findManifestEntry(parsed, "HUGE.arc"), nullptr);
}

TEST(Manifest, AcceptsCrLfAndCommentsAndRejectsMalformedLines) {
  std::vector<ManifestEntry> parsed;
  ASSERT_TRUE(parseManifest("# c\r\n\r\n12 0000000a a.arc\r\n", &parsed));
  ASSERT_EQ(parsed.size(), 1u);
  // The checksum is hexadecimal, so 0000000a is 10.
  EXPECT_EQ(parsed[0], (ManifestEntry{"a.arc", 12, 10}));

  const char* const malformed[] = {
      "12 0000000a\n",                          // no name
      "12 0000000a \n",                         // empty name
      "12 000000a a.arc\n",                     // seven hex digits
      "12 0000000A a.arc\n",                    // upper-case hex
      "x 0000000a a.arc\n",                     // no size
      "-1 0000000a a.arc\n",                    // negative size
      "12  0000000a a.arc\n",                   // two blanks
      "99999999999999999999 0000000a a.arc\n",  // beyond 64 bits
  };
  for (const char* text : malformed) {
    SCOPED_TRACE(text);
    // The list starts with an entry and the text with a good line, so neither old content nor a
    // partial result may remain after a failure.
    parsed.assign(1, ManifestEntry{});
    EXPECT_FALSE(parseManifest(std::string("1 00000000 ok\n") + text, &parsed));
    EXPECT_TRUE(parsed.empty());
  }
}

TEST(Manifest, ChecksumIsTheZipCrc32OfAllPieces) {
  FileChecksum sum;
  sum.update("123456789", 9);  // the CRC-32 check value
  EXPECT_EQ(sum.crc32(), 0xCBF43926u);
  FileChecksum pieces;
  pieces.update("1234", 4);
  // An empty piece must change neither checksum nor size.
  pieces.update("", 0);
  pieces.update("56789", 5);
  EXPECT_EQ(pieces.crc32(), 0xCBF43926u);
  EXPECT_EQ(pieces.size(), 9u);
}

}  // namespace
