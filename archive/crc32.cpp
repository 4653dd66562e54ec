#include "archive/crc32.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define EXLIB_CRC32_CLMUL 1
#endif

namespace exlib {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// Table 0 is the byte-wise table; table k advances a byte through k further zero bytes, so
// sixteen bytes can be folded into the register with sixteen independent look-ups.
struct SliceTables {
  uint32_t t[16][256];
};

constexpr SliceTables makeTables() {
  SliceTables r{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (kPolynomial & (0u - (c & 1u)));
    r.t[0][i] = c;
  }
  for (int s = 1; s < 16; ++s) {
    for (int i = 0; i < 256; ++i) r.t[s][i] = (r.t[s - 1][i] >> 8) ^ r.t[0][r.t[s - 1][i] & 0xFF];
  }
  return r;
}

constexpr SliceTables kTables = makeTables();

inline uint32_t load32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint32_t updateBytes(uint32_t state, const unsigned char* p, size_t n) {
  const auto& t = kTables.t;
  while (n >= 16) {
    const uint32_t a = load32(p) ^ state;
    const uint32_t b = load32(p + 4);
    const uint32_t c = load32(p + 8);
    const uint32_t d = load32(p + 12);
    state = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
            t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
            t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
            t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    p += 16;
    n -= 16;
  }
  while (n-- > 0) state = (state >> 8) ^ t[0][(state ^ *p++) & 0xFF];
  return state;
}

#ifdef EXLIB_CRC32_CLMUL

bool detectCarrylessMultiply() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return (ecx & bit_PCLMUL) != 0 && (ecx & bit_SSE4_1) != 0;
}

const bool kHaveCarrylessMultiply = detectCarrylessMultiply();

#define EXLIB_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

// One folding step: the 128 bits of x are carried 128 (k3k4) or 512 (k1k2) bits ahead and
// added to the next block.
EXLIB_CLMUL_TARGET inline __m128i fold(__m128i x, __m128i next, __m128i k) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), next),
                       _mm_clmulepi64_si128(x, k, 0x00));
}

EXLIB_CLMUL_TARGET inline __m128i load128(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Folding by carry-less multiplication over the bit-reflected polynomial (the method of
// Gopal et al., "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ"): four lanes of
// 128 bits are folded 64 bytes at a step, merged, and reduced to 32 bits with a Barrett step.
// n is at least 64 and a multiple of 16.
EXLIB_CLMUL_TARGET uint32_t updateFolded(uint32_t state, const unsigned char* p, size_t n) {
  // Folding distances of 512 and 128 bits, the 64-to-32-bit step, and the polynomial with its
  // Barrett quotient, all in the bit-reflected domain.
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

  __m128i x1 = _mm_xor_si128(load128(p), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i x2 = load128(p + 16);
  __m128i x3 = load128(p + 32);
  __m128i x4 = load128(p + 48);
  p += 64;
  n -= 64;
  while (n >= 64) {
    x1 = fold(x1, load128(p), k1k2);
    x2 = fold(x2, load128(p + 16), k1k2);
    x3 = fold(x3, load128(p + 32), k1k2);
    x4 = fold(x4, load128(p + 48), k1k2);
    p += 64;
    n -= 64;
  }
  x1 = fold(x1, x2, k3k4);
  x1 = fold(x1, x3, k3k4);
  x1 = fold(x1, x4, k3k4);
  while (n >= 16) {
    x1 = fold(x1, load128(p), k3k4);
    p += 16;
    n -= 16;
  }
  // 128 bits to 64, then to 32 by Barrett reduction.
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00),
                     _mm_srli_si128(x1, 4));
  __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
  q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), poly, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, q), 1));
}

#endif

}  // namespace

void Crc32::update(const void* data, size_t length) {
  auto* p = static_cast<const unsigned char*>(data);
#ifdef EXLIB_CRC32_CLMUL
  if (kHaveCarrylessMultiply && length >= 64) {
    const size_t folded = length & ~size_t{15};
    state = updateFolded(state, p, folded);
    p += folded;
    length -= folded;
  }
#endif
  state = updateBytes(state, p, length);
}

void Crc32::updatePortable(const void* data, size_t length) {
  state = updateBytes(state, static_cast<const unsigned char*>(data), length);
}

const uint32_t* Crc32::table() { return kTables.t[0]; }

bool Crc32::usesCarrylessMultiply() {
#ifdef EXLIB_CRC32_CLMUL
  return kHaveCarrylessMultiply;
#else
  return false;
#endif
}

}  // namespace exlib
