/*
 * Computes per-pixel luminance and per-column edge counts for frame rows, each with a portable
 * loop and an SSE2 loop. The public entry points take the SSE2 loop only when the code is compiled
 * with SSE2 and the caller asks for that level; otherwise the portable loop runs. The SSE2 loops
 * cover whole 16-pixel blocks and pass the remaining tail to the portable loop, so every pixel is
 * computed with the same formula. Edge counting reads three luma rows of one width and adds into a
 * counts array at least that wide.
 */
#include "ground/cv_kernels.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvik::cv {
namespace {

// `count` is an end index, not a length. Starting at `from` lets the SSE2 path finish its tail
// here.
void luma_portable(const uint8_t* rgba, uint8_t* luma, size_t from, size_t count) {
  for (size_t i = from; i < count; ++i) {
    const uint32_t r = rgba[4 * i], g = rgba[4 * i + 1], b = rgba[4 * i + 2];
    // The weights sum to 256, so white gives 255 * 256 >> 8 = 255 and the result always fits in a
    // byte.
    luma[i] = static_cast<uint8_t>((77 * r + 150 * g + 29 * b) >> 8);
  }
}

void edges_portable(const uint8_t* up, const uint8_t* mid, const uint8_t* down, size_t from,
                    size_t to, int threshold, uint16_t* counts) {
  for (size_t x = from; x < to; ++x) {
    // Central differences read x - 1 and x + 1, so callers keep from >= 1 and to <= width - 1. The
    // summed gradient reaches at most 510.
    const int gx = int{mid[x + 1]} - int{mid[x - 1]};
    const int gy = int{down[x]} - int{up[x]};
    // Adds to the existing count instead of storing, so counts build up across successive rows.
    counts[x] = static_cast<uint16_t>(
        counts[x] + ((gx < 0 ? -gx : gx) + (gy < 0 ? -gy : gy) >= threshold ? 1 : 0));
  }
}

#if defined(__SSE2__)
__m128i load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Four pixels, one per 32-bit lane: red and blue weighted in one multiply-add, green in
// another, so each lane ends with the luminance sum.
__m128i luma4(__m128i px) {
  // Keeps red and blue as the low and high 16-bit halves of each lane. The multiply-add with 77
  // low and 29 high then yields 77R + 29B, and alpha is masked out.
  const __m128i red_blue = _mm_and_si128(px, _mm_set1_epi32(0x00FF00FF));
  // Moves green into the low half. Multiplying by 150 in the low half and 0 in the high half adds
  // 150G.
  const __m128i green = _mm_and_si128(_mm_srli_epi32(px, 8), _mm_set1_epi32(0xFF));
  const __m128i sum = _mm_add_epi32(_mm_madd_epi16(red_blue, _mm_set1_epi32((29 << 16) | 77)),
                                    _mm_madd_epi16(green, _mm_set1_epi32(150)));
  // The largest sum is 65280, and 65280 >> 8 = 255, so the signed 32-to-16 pack below never
  // saturates.
  return _mm_srli_epi32(sum, 8);
}

void luma_sse2(const uint8_t* rgba, uint8_t* luma, size_t count) {
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const uint8_t* p = rgba + 4 * i;
    // Values of at most 255 pass the signed 16-bit pack unchanged, and the unsigned pack then
    // narrows them to bytes.
    const __m128i a = _mm_packs_epi32(luma4(load(p)), luma4(load(p + 16)));
    const __m128i b = _mm_packs_epi32(luma4(load(p + 32)), luma4(load(p + 48)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + i), _mm_packus_epi16(a, b));
  }
  // The last count % 16 pixels. For example, with count 33 the SSE2 loop does 32 pixels and pixel
  // 32 is done here.
  luma_portable(rgba, luma, i, count);
}

// Sixteen pixels a step: absolute differences as saturated subtractions both ways, their sum
// saturated at 255 (exact against a threshold of at most 255), the edge mask as 0 or 1 added
// to the 16-bit counts.
void edges_sse2(const uint8_t* up, const uint8_t* mid, const uint8_t* down, size_t width,
                uint8_t threshold, uint16_t* counts) {
  const __m128i t = _mm_set1_epi8(static_cast<char>(threshold));
  const __m128i one = _mm_set1_epi8(1);
  const __m128i zero = _mm_setzero_si128();
  // Starts at 1 because column 0 has no left neighbour.
  size_t x = 1;
  // x + 17 <= width keeps the load at mid + x + 1 within byte width - 1. For width 18, one block
  // covers x = 1..16 and the tail is empty.
  for (; x + 17 <= width; x += 16) {
    const __m128i l = load(mid + x - 1), r = load(mid + x + 1);
    const __m128i u = load(up + x), d = load(down + x);
    // Each saturated subtraction is zero in one direction and the difference in the other, so
    // OR-ing them gives the absolute difference.
    const __m128i gx = _mm_or_si128(_mm_subs_epu8(r, l), _mm_subs_epu8(l, r));
    const __m128i gy = _mm_or_si128(_mm_subs_epu8(d, u), _mm_subs_epu8(u, d));
    // The sum caps at 255. With threshold <= 255, the capped sum reaches the threshold exactly
    // when the true sum does: 200 + 100 caps to 255, which is still >= any byte threshold.
    const __m128i s = _mm_adds_epu8(gx, gy);
    // SSE2 has no unsigned byte compare. max(s, t) == s is the same as s >= t, and AND-ing with 1
    // turns each 0xFF lane into 1.
    const __m128i edge = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(s, t), s), one);
    auto* c = reinterpret_cast<__m128i*>(counts + x);
    // Interleaving with zeros widens the 0/1 bytes to 16 bits: the low half is x..x+7 and the high
    // half is x+8..x+15.
    _mm_storeu_si128(c, _mm_add_epi16(_mm_loadu_si128(c), _mm_unpacklo_epi8(edge, zero)));
    _mm_storeu_si128(c + 1, _mm_add_epi16(_mm_loadu_si128(c + 1), _mm_unpackhi_epi8(edge, zero)));
  }
  edges_portable(up, mid, down, x, width - 1, threshold, counts);
}
#endif

}  // namespace

void luma_row(const uint8_t* rgba, uint8_t* luma, size_t count, SimdLevel level) {
#if defined(__SSE2__)
  // Without SSE2 at compile time, every level falls through to the portable loop.
  if (level == SimdLevel::sse2) return luma_sse2(rgba, luma, count);
#endif
  (void)level;
  luma_portable(rgba, luma, 0, count);
}

void count_edges(const uint8_t* up, const uint8_t* mid, const uint8_t* down, size_t width,
                 uint16_t threshold, uint16_t* counts, SimdLevel level) {
  // Below three pixels no column has both neighbours, and width - 1 would wrap for width 0, so the
  // counts are left untouched.
  if (width < 3) return;
#if defined(__SSE2__)
  // A threshold above 255 cannot be compared in bytes, so, for example, 300 runs portable even at
  // the SSE2 level.
  if (level == SimdLevel::sse2 && threshold <= 255) {
    return edges_sse2(up, mid, down, width, static_cast<uint8_t>(threshold), counts);
  }
#endif
  (void)level;
  edges_portable(up, mid, down, 1, width - 1, threshold, counts);
}

}  // namespace orvik::cv
