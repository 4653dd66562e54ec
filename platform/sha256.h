#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

using Sha256Digest = std::array<uint8_t, 32>;

// A run of bytes to digest.
struct ByteSpan {
  const uint8_t* data;
  size_t size;
};

// The SHA-256 of the spans one after another; false when the system cannot compute it.
// Windows: CryptoAPI (PROV_RSA_AES, from Windows XP SP3 on); Linux: the host's own (FIPS 180-4).
bool sha256(const std::vector<ByteSpan>& spans, Sha256Digest* digest);

}  // namespace platform
