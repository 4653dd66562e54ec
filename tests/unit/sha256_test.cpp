/*
 * Checks platform::sha256 against known digests, with each message given both as one span and as
 * spans of seven bytes. The helper cuts the message up, hashes the spans and returns the digest as
 * lower-case hex, which is compared with the expected text. Equal results show that the division
 * into spans does not affect the digest.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string hex(const platform::Sha256Digest& digest) {
  std::string text;
  // Two hex digits and the terminating zero snprintf writes.
  char pair[3];
  for (uint8_t byte : digest) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

// The digest of `message` handed over in pieces of `piece` bytes (0: in one span).
std::string sha256Hex(const std::string& message, size_t piece = 0) {
  std::vector<platform::ByteSpan> spans;
  const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
  // One more than the length gives a single span, and keeps the step above zero for an empty
  // message, which yields no spans at all.
  if (piece == 0) piece = message.size() + 1;
  for (size_t at = 0; at < message.size(); at += piece) {
    spans.push_back({bytes + at, std::min(piece, message.size() - at)});
  }
  platform::Sha256Digest digest{};
  EXPECT_TRUE(platform::sha256(spans, &digest));
  return hex(digest);
}

// The standard's examples, and lengths at each edge of the 64-byte block and its padding.
TEST(Sha256, KnownDigestsWhateverTheSpans) {
  // Padding takes at least 9 bytes, so 55 is the longest message that fits one block (55 + 9 = 64)
  // and 56 needs a second; 119 is the same edge one block later.
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.size());
    EXPECT_EQ(sha256Hex(c.message), c.digest);
    // Seven does not divide 64, so pieces cross block edges: the tenth covers bytes 63 to 69.
    EXPECT_EQ(sha256Hex(c.message, 7), c.digest);
  }
}

}  // namespace
