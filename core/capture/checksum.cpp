#include "core/capture/checksum.hpp"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvik::capture {
namespace {

using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

// Table k advances a byte through k further zero bytes, so eight bytes fold in at once.
constexpr CrcTables make_crc_tables() {
  CrcTables t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n) {
    for (size_t k = 1; k < 8; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
  }
  return t;
}

constexpr CrcTables kCrc = make_crc_tables();

constexpr uint32_t kAdlerBase = 65521;
// The most bytes whose sums fit 32 bits before reducing (the classic bound).
constexpr size_t kAdlerRun = 5552;

uint32_t adler32_portable(const uint8_t* p, size_t n, uint32_t adler) {
  uint32_t a = adler & 0xFFFF;
  uint32_t b = adler >> 16;
  while (n > 0) {
    const size_t run = n < kAdlerRun ? n : kAdlerRun;
    n -= run;
    for (size_t i = 0; i < run; ++i) {
      a += p[i];
      b += a;
    }
    p += run;
    a %= kAdlerBase;
    b %= kAdlerBase;
  }
  return (b << 16) | a;
}

#if defined(__SSE2__)
uint32_t lanes_sum(__m128i v) {
  alignas(16) uint32_t l[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(l), v);
  return l[0] + l[1] + l[2] + l[3];
}

// Sixteen bytes a step: the plain sum through SAD, the position-weighted sum through 16-bit
// multiply-adds, and the running sum before each step kept apart and scaled by 16 at the end.
// Runs of 4096 bytes keep every 32-bit lane far from overflow.
uint32_t adler32_sse2(const uint8_t* p, size_t n, uint32_t adler) {
  uint64_t a = adler & 0xFFFF;
  uint64_t b = adler >> 16;
  const __m128i zero = _mm_setzero_si128();
  const __m128i w_lo = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i w_hi = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  while (n >= 16) {
    const size_t run = (n < 4096 ? n : 4096) & ~size_t{15};
    __m128i sum = zero, before = zero, weighted = zero;
    for (size_t i = 0; i < run; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      before = _mm_add_epi32(before, sum);
      sum = _mm_add_epi32(sum, _mm_sad_epu8(v, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), w_lo));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), w_hi));
    }
    b += a * run + 16 * uint64_t{lanes_sum(before)} + lanes_sum(weighted);
    a += lanes_sum(sum);
    a %= kAdlerBase;
    b %= kAdlerBase;
    p += run;
    n -= run;
  }
  return adler32_portable(p, n, static_cast<uint32_t>((b << 16) | a));
}
#endif

}  // namespace

uint32_t crc32(std::span<const uint8_t> bytes, uint32_t crc) {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  crc = ~crc;
  for (; n >= 8; n -= 8, p += 8) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);  // little-endian targets only, as every build here
    std::memcpy(&hi, p + 4, 4);
    lo ^= crc;
    crc = kCrc[7][lo & 0xFF] ^ kCrc[6][(lo >> 8) & 0xFF] ^ kCrc[5][(lo >> 16) & 0xFF] ^
          kCrc[4][lo >> 24] ^ kCrc[3][hi & 0xFF] ^ kCrc[2][(hi >> 8) & 0xFF] ^
          kCrc[1][(hi >> 16) & 0xFF] ^ kCrc[0][hi >> 24];
  }
  for (; n > 0; --n, ++p) crc = kCrc[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

uint32_t adler32(std::span<const uint8_t> bytes, uint32_t adler, SimdLevel level) {
#if defined(__SSE2__)
  if (level == SimdLevel::sse2) return adler32_sse2(bytes.data(), bytes.size(), adler);
#endif
  (void)level;
  return adler32_portable(bytes.data(), bytes.size(), adler);
}

}  // namespace orvik::capture
