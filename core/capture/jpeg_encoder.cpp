#include "core/capture/jpeg_encoder.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace orvik::capture {
namespace {

// Pixels and byte groups are read as little-endian words.
static_assert(std::endian::native == std::endian::little);

using Table64 = std::array<uint8_t, 64>;
using Block = std::array<float, 64>;

// ITU T.81 Annex K.1 and K.2, natural (row-major) order.
constexpr Table64 kLumaQuant = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
constexpr Table64 kChromaQuant = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                  24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Annex K.3: code counts per length 1..16 and the symbols in code order.
struct HuffmanSpec {
  std::array<uint8_t, 16> counts;
  std::array<uint8_t, 162> symbols;
  size_t symbol_count;
};

constexpr HuffmanSpec kLumaDc = {
    {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12};
constexpr HuffmanSpec kChromaDc = {
    {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12};
constexpr HuffmanSpec kLumaAc = {
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
     0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
     0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
     0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
     0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
     0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
     0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
     0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
     0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
     0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
     0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa},
    162};
constexpr HuffmanSpec kChromaAc = {
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
     0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
     0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
     0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
     0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
     0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
     0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
     0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
     0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
     0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
     0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa},
    162};

// Code and length of every symbol, assigned canonically as in Annex C.
struct HuffmanCodes {
  std::array<uint16_t, 256> code{};
  std::array<uint8_t, 256> length{};
  std::array<uint32_t, 256> packed{};  // code << 8 | length: one load per symbol
};

constexpr HuffmanCodes make_codes(const HuffmanSpec& huffman) {
  HuffmanCodes h;
  uint32_t code = 0;
  size_t k = 0;
  for (uint8_t length = 1; length <= 16; ++length) {
    for (uint8_t i = 0; i < huffman.counts[length - 1]; ++i, ++k) {
      h.code[huffman.symbols[k]] = static_cast<uint16_t>(code);
      h.length[huffman.symbols[k]] = length;
      h.packed[huffman.symbols[k]] = code++ << 8 | length;
    }
    code <<= 1;
  }
  return h;
}

constexpr HuffmanCodes kLumaDcCodes = make_codes(kLumaDc);
constexpr HuffmanCodes kChromaDcCodes = make_codes(kChromaDc);
constexpr HuffmanCodes kLumaAcCodes = make_codes(kLumaAc);
constexpr HuffmanCodes kChromaAcCodes = make_codes(kChromaAc);

// Natural index of each zig-zag position, walking the anti-diagonals.
constexpr Table64 make_zigzag() {
  Table64 order{};
  size_t k = 0;
  for (int sum = 0; sum < 15; ++sum) {
    const int lo = std::max(0, sum - 7);
    const int hi = std::min(sum, 7);
    for (int i = 0; i <= hi - lo; ++i) {
      const int row = sum % 2 == 0 ? hi - i : lo + i;
      order[k++] = static_cast<uint8_t>(row * 8 + sum - row);
    }
  }
  return order;
}

constexpr Table64 kZigzag = make_zigzag();

// The IJG quality scaling, limited to the 8-bit range baseline allows.
Table64 scaled_quant(const Table64& base, int quality) {
  const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
  Table64 out{};
  for (size_t i = 0; i < 64; ++i)
    out[i] = static_cast<uint8_t>(std::clamp((base[i] * scale + 50) / 100, 1, 255));
  return out;
}

// The DCT leaves the block transposed (see forward_dct), so position u * 8 + v holds the
// coefficient of natural index v * 8 + u.
constexpr uint8_t transposed(uint8_t natural) {
  return static_cast<uint8_t>((natural % 8) * 8 + natural / 8);
}

// What the quantiser of one component needs, per zig-zag position: where the coefficient
// lies in the DCT output, and 1 / (quantiser * the gain the scaled DCT leaves in it).
struct Quantizer {
  std::array<uint8_t, 64> source;
  Block scale;
  Block scale_at;                    // the same scales by position in the DCT output
  std::array<uint8_t, 64> order_at;  // the zig-zag position of each DCT output
};

Quantizer make_quantizer(const Table64& table) {
  std::array<double, 8> gain{};
  for (size_t k = 0; k < 8; ++k) {
    gain[k] = k == 0
                  ? 1.0
                  : std::cos(static_cast<double>(k) * std::numbers::pi / 16) * std::numbers::sqrt2;
  }
  Quantizer q{};
  for (size_t k = 0; k < 64; ++k) {
    const uint8_t n = kZigzag[k];
    q.source[k] = transposed(n);
    q.scale[k] = static_cast<float>(1.0 / (table[n] * gain[n / 8] * gain[n % 8] * 8.0));
    q.scale_at[q.source[k]] = q.scale[k];
    q.order_at[q.source[k]] = static_cast<uint8_t>(k);
  }
  return q;
}

// One pass of the Arai-Agui-Nakajima scaled DCT down each column of `d`: the eight columns
// are independent lanes, which the compiler turns into vector arithmetic. Inlined, as it
// runs twice for every block.
[[gnu::always_inline]] inline void dct_columns(Block& d) {
  for (size_t i = 0; i < 8; ++i) {
    const float t0 = d[i] + d[56 + i];
    const float t7 = d[i] - d[56 + i];
    const float t1 = d[8 + i] + d[48 + i];
    const float t6 = d[8 + i] - d[48 + i];
    const float t2 = d[16 + i] + d[40 + i];
    const float t5 = d[16 + i] - d[40 + i];
    const float t3 = d[24 + i] + d[32 + i];
    const float t4 = d[24 + i] - d[32 + i];

    const float e10 = t0 + t3;
    const float e13 = t0 - t3;
    const float e11 = t1 + t2;
    const float e12 = t1 - t2;
    d[i] = e10 + e11;
    d[32 + i] = e10 - e11;
    const float z1 = (e12 + e13) * 0.707106781f;
    d[16 + i] = e13 + z1;
    d[48 + i] = e13 - z1;

    const float o10 = t4 + t5;
    const float o11 = t5 + t6;
    const float o12 = t6 + t7;
    const float z5 = (o10 - o12) * 0.382683433f;
    const float z2 = 0.541196100f * o10 + z5;
    const float z4 = 1.306562965f * o12 + z5;
    const float z3 = o11 * 0.707106781f;
    const float z11 = t7 + z3;
    const float z13 = t7 - z3;
    d[40 + i] = z13 + z2;
    d[24 + i] = z13 - z2;
    d[8 + i] = z11 + z4;
    d[56 + i] = z11 - z4;
  }
}

// Scaled 2-D DCT of level-shifted samples; the output is transposed.
void forward_dct(Block& d) {
  dct_columns(d);
  for (size_t r = 0; r < 8; ++r) {
    for (size_t c = r + 1; c < 8; ++c) std::swap(d[r * 8 + c], d[c * 8 + r]);
  }
  dct_columns(d);
}

// Quantised coefficients in zig-zag order, with bit k of `nonzero` set when coefficient k is
// not 0. Samples in -128..127 bound them to what baseline codes carry without clamping: the
// DC term to -1024..1016 (differences below 2048), every AC term to at most 1020.
struct Coefficients {
  std::array<int16_t, 64> value;
  uint64_t nonzero;
};

void quantize(const Block& dct, const Quantizer& q, Coefficients& out) {
  Block ordered;
  for (size_t k = 0; k < 64; ++k) ordered[k] = dct[q.source[k]];
  std::array<uint8_t, 64> set;
  for (size_t k = 0; k < 64; ++k) {
    // Truncating a positive value floors it, so adding a half rounds; the offset keeps the
    // value positive.
    out.value[k] =
        static_cast<int16_t>(static_cast<int32_t>(ordered[k] * q.scale[k] + 16384.5f) - 16384);
  }
  for (size_t k = 0; k < 64; ++k) set[k] = out.value[k] != 0 ? 1 : 0;
  // Eight 0/1 bytes to eight bits at once: each byte's multiplier lands it on its own bit of
  // the top byte, and no two partial products share a bit.
  out.nonzero = 0;
  for (size_t g = 0; g < 8; ++g) {
    uint64_t bytes;
    std::memcpy(&bytes, &set[g * 8], 8);
    out.nonzero |= ((bytes * 0x0102040810204080ull) >> 56) << (g * 8);
  }
}

#if defined(__SSE2__)
// The same transform with the transpose as four 4x4 transposes of SSE registers.
void forward_dct_sse2(Block& d) {
  dct_columns(d);
  float* p = d.data();
  __m128 q[8][2];
  for (size_t r = 0; r < 8; ++r) {
    q[r][0] = _mm_loadu_ps(p + 8 * r);
    q[r][1] = _mm_loadu_ps(p + 8 * r + 4);
  }
  for (size_t half = 0; half < 2; ++half) {
    for (size_t row = 0; row < 8; row += 4) {
      _MM_TRANSPOSE4_PS(q[row][half], q[row + 1][half], q[row + 2][half], q[row + 3][half]);
    }
  }
  // Quadrant (row block i, column block j) moves to (j, i).
  for (size_t r = 0; r < 4; ++r) {
    _mm_storeu_ps(p + 8 * r, q[r][0]);
    _mm_storeu_ps(p + 8 * r + 4, q[r + 4][0]);
    _mm_storeu_ps(p + 8 * (r + 4), q[r][1]);
    _mm_storeu_ps(p + 8 * (r + 4) + 4, q[r + 4][1]);
  }
  dct_columns(d);
}

// Quantises in the DCT's order with the same products and rounding as quantize, then
// reorders the 16-bit results. Only the DC value and the values `nonzero` marks are set.
void quantize_sse2(const Block& dct, const Quantizer& q, Coefficients& out) {
  alignas(16) std::array<int16_t, 64> at;
  const __m128 half = _mm_set1_ps(16384.5f);
  const __m128i offset = _mm_set1_epi32(16384);
  for (size_t j = 0; j < 64; j += 8) {
    const __m128i a =
        _mm_sub_epi32(_mm_cvttps_epi32(_mm_add_ps(
                          _mm_mul_ps(_mm_loadu_ps(&dct[j]), _mm_loadu_ps(&q.scale_at[j])), half)),
                      offset);
    const __m128i b = _mm_sub_epi32(
        _mm_cvttps_epi32(_mm_add_ps(
            _mm_mul_ps(_mm_loadu_ps(&dct[j + 4]), _mm_loadu_ps(&q.scale_at[j + 4])), half)),
        offset);
    _mm_store_si128(reinterpret_cast<__m128i*>(&at[j]), _mm_packs_epi32(a, b));
  }
  // Most coefficients are 0: only the others are moved to their zig-zag places.
  // The zero count comes from byte sums of the masks: without the POPCNT extension a
  // population count is a library call.
  uint64_t zero = 0;
  __m128i zero_sums = _mm_setzero_si128();
  for (size_t j = 0; j < 64; j += 16) {
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(&at[j]));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(&at[j + 8]));
    const __m128i z = _mm_packs_epi16(_mm_cmpeq_epi16(a, _mm_setzero_si128()),
                                      _mm_cmpeq_epi16(b, _mm_setzero_si128()));
    zero |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(z))} << j;
    zero_sums = _mm_add_epi64(zero_sums, _mm_sad_epu8(z, _mm_setzero_si128()));
  }
  const auto zeros =
      (_mm_cvtsi128_si64(zero_sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(zero_sums, zero_sums))) /
      255;
  if (zeros < 40) {  // a busy block: move all 64 and mark in zig-zag order
    for (size_t k = 0; k < 64; ++k) out.value[k] = at[q.source[k]];
    uint64_t zz_zero = 0;
    for (size_t k = 0; k < 64; k += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&out.value[k]));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&out.value[k + 8]));
      const __m128i z = _mm_packs_epi16(_mm_cmpeq_epi16(a, _mm_setzero_si128()),
                                        _mm_cmpeq_epi16(b, _mm_setzero_si128()));
      zz_zero |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(z))} << k;
    }
    out.nonzero = ~zz_zero;
    return;
  }
  out.value[0] = at[0];
  out.nonzero = 0;
  for (uint64_t rest = ~zero; rest != 0; rest &= rest - 1) {
    const auto j = static_cast<size_t>(std::countr_zero(rest));
    const uint8_t k = q.order_at[j];
    out.value[k] = at[j];
    out.nonzero |= uint64_t{1} << k;
  }
}
#endif

// Entropy-coded bytes in a 64-bit accumulator; every 0xFF byte is followed by a stuffed 0.
struct BitSink {
  uint64_t bits = 0;
  int count = 0;  // pending bits, in the low end of `bits`
  uint8_t* out = nullptr;

  void emit_byte(uint8_t b) {
    *out++ = b;
    if (b == 0xFF) *out++ = 0;
  }
  void put(uint32_t value, int length) {
    bits = (bits << length) | value;
    count += length;
    if (count < 32) return;
    count -= 32;
    const auto word = static_cast<uint32_t>(bits >> count);
    const uint32_t inverted = ~word;  // a 0xFF byte of word is a zero byte here
    if (((inverted - 0x01010101u) & ~inverted & 0x80808080u) == 0) {
      const uint32_t big_endian = __builtin_bswap32(word);
      std::memcpy(out, &big_endian, 4);
      out += 4;
    } else {
      for (int shift = 24; shift >= 0; shift -= 8) emit_byte(static_cast<uint8_t>(word >> shift));
    }
  }
  // Size category and its extra bits (negative values as one's complement), after the code.
  // A negative value's bits are value - 1 + 2^size, which is what adding value - 1 to the
  // code plus one, shifted, gives without a mask. kNonzero spares the zero test of the size.
  template <bool kNonzero = false>
  void put_value(const HuffmanCodes& codes, uint32_t run, int32_t value) {
    const int32_t sign = value >> 31;
    const auto magnitude = static_cast<uint32_t>((value ^ sign) - sign);
    const int size = kNonzero ? 32 - __builtin_clz(magnitude) : std::bit_width(magnitude);
    const uint32_t entry = codes.packed[(run << 4) | static_cast<uint32_t>(size)];
    put((((entry >> 8) - static_cast<uint32_t>(sign)) << size) +
            static_cast<uint32_t>(value + sign),
        static_cast<int>(entry & 0xFF) + size);
  }
  // Pads the last byte with 1 bits (Annex F.1.2.3) and writes it out.
  void finish() {
    const int pad = (8 - count % 8) % 8;
    bits = (bits << pad) | ((1u << pad) - 1);
    count += pad;
    while (count > 0) {
      count -= 8;
      emit_byte(static_cast<uint8_t>(bits >> count));
    }
  }
};

struct Component {
  const Quantizer* quantizer;
  const HuffmanCodes* dc;
  const HuffmanCodes* ac;
  int32_t predictor = 0;
};

// One MCU of pixels (at most 16 x 16), rows 16 apart, the image's last row and column
// repeated past its edges.
using McuPixels = std::array<uint32_t, 256>;

// The side is a constant so that row copies become plain moves.
template <size_t kSide>
void gather_mcu(std::span<const uint8_t> rgba, size_t width, size_t height, size_t x0, size_t y0,
                McuPixels& px) {
  const uint8_t* src = rgba.data();
  if (x0 + kSide <= width && y0 + kSide <= height) {
    for (size_t r = 0; r < kSide; ++r) {
      std::memcpy(&px[r * 16], src + ((y0 + r) * width + x0) * 4, kSide * 4);
    }
    return;
  }
  for (size_t r = 0; r < kSide; ++r) {
    const size_t y = std::min(y0 + r, height - 1);
    for (size_t c = 0; c < kSide; ++c) {
      const size_t x = std::min(x0 + c, width - 1);
      std::memcpy(&px[r * 16 + c], src + (y * width + x) * 4, 4);
    }
  }
}

constexpr uint32_t channel(uint32_t pixel, int c) {
  return (pixel >> (8 * c)) & 0xFF;
}

// JFIF luma in 16-bit fixed point, level-shifted, of the 8 x 8 pixels from `first`.
void luma_block(const McuPixels& px, size_t first, Block& y) {
  for (size_t r = 0; r < 8; ++r) {
    for (size_t c = 0; c < 8; ++c) {
      const uint32_t p = px[first + r * 16 + c];
      const uint32_t v =
          (19595 * channel(p, 0) + 38470 * channel(p, 1) + 7471 * channel(p, 2) + 32768) >> 16;
      y[r * 8 + c] = static_cast<float>(static_cast<int32_t>(v) - 128);
    }
  }
}

// JFIF chroma of channel sums over 2^kLog2 pixels, level-shifted. Halves round down so that
// the largest value stays 255.
template <int kLog2>
void chroma_blocks(const std::array<int32_t, 64>& r, const std::array<int32_t, 64>& g,
                   const std::array<int32_t, 64>& b, Block& cb, Block& cr) {
  constexpr int shift = 16 + kLog2;
  constexpr int32_t offset = (128 << shift) + (1 << (shift - 1)) - 1;
  for (size_t i = 0; i < 64; ++i) {
    const int32_t u = (-11058 * r[i] - 21710 * g[i] + 32768 * b[i] + offset) >> shift;
    const int32_t v = (32768 * r[i] - 27439 * g[i] - 5329 * b[i] + offset) >> shift;
    cb[i] = static_cast<float>(u - 128);
    cr[i] = static_cast<float>(v - 128);
  }
}

void chroma_full(const McuPixels& px, Block& cb, Block& cr) {
  std::array<int32_t, 64> r, g, b;
  for (size_t i = 0; i < 64; ++i) {
    const uint32_t p = px[(i / 8) * 16 + i % 8];
    r[i] = static_cast<int32_t>(channel(p, 0));
    g[i] = static_cast<int32_t>(channel(p, 1));
    b[i] = static_cast<int32_t>(channel(p, 2));
  }
  chroma_blocks<0>(r, g, b, cb, cr);
}

void chroma_half(const McuPixels& px, Block& cb, Block& cr) {
  // Red and blue (green and alpha) in the two 16-bit halves of a word: four pixels add up
  // without carries between channels.
  constexpr uint32_t kLow = 0x00FF00FF;
  std::array<int32_t, 64> r, g, b;
  for (size_t i = 0; i < 64; ++i) {
    const size_t at = (i / 8) * 32 + (i % 8) * 2;
    const uint32_t p00 = px[at], p01 = px[at + 1], p10 = px[at + 16], p11 = px[at + 17];
    const uint32_t red_blue = (p00 & kLow) + (p01 & kLow) + (p10 & kLow) + (p11 & kLow);
    const uint32_t green =
        ((p00 >> 8) & kLow) + ((p01 >> 8) & kLow) + ((p10 >> 8) & kLow) + ((p11 >> 8) & kLow);
    r[i] = static_cast<int32_t>(red_blue & 0xFFFF);
    b[i] = static_cast<int32_t>(red_blue >> 16);
    g[i] = static_cast<int32_t>(green & 0xFFFF);
  }
  chroma_blocks<2>(r, g, b, cb, cr);
}

#if defined(__SSE2__)
__m128i load4(const uint32_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// luma_block four pixels at a time: red and blue share one multiply-add, green's weight
// 38470 (past 16 bits) is 5702 + 2^15.
void luma_block_sse2(const McuPixels& px, size_t first, Block& y) {
  const __m128i low = _mm_set1_epi32(0x00FF00FF);
  const __m128i red_blue_weights = _mm_set1_epi32((7471 << 16) | 19595);
  const __m128i green_weight = _mm_set1_epi32(5702);
  const __m128i bias = _mm_set1_epi32(32768);
  const __m128i shift = _mm_set1_epi32(128);
  for (size_t r = 0; r < 8; ++r) {
    for (size_t c = 0; c < 8; c += 4) {
      const __m128i p = load4(&px[first + r * 16 + c]);
      const __m128i green = _mm_and_si128(_mm_srli_epi32(p, 8), _mm_set1_epi32(0xFF));
      __m128i sum = _mm_madd_epi16(_mm_and_si128(p, low), red_blue_weights);
      sum = _mm_add_epi32(sum, _mm_madd_epi16(green, green_weight));
      sum = _mm_add_epi32(sum, _mm_add_epi32(_mm_slli_epi32(green, 15), bias));
      const __m128i v = _mm_sub_epi32(_mm_srli_epi32(sum, 16), shift);
      _mm_storeu_ps(&y[r * 8 + c], _mm_cvtepi32_ps(v));
    }
  }
}

// chroma_half four outputs at a time: rows added first, then even and odd pixels; red and
// blue (green and alpha) travel as the two 16-bit halves of each lane. The weights past 16
// bits (32768) become shifts, so the sums are those of chroma_blocks<2>.
void chroma_half_sse2(const McuPixels& px, Block& cb, Block& cr) {
  constexpr int kShift = 18;
  const __m128i low = _mm_set1_epi32(0x00FF00FF);
  const __m128i offset = _mm_set1_epi32((128 << kShift) + (1 << (kShift - 1)) - 1);
  const __m128i level = _mm_set1_epi32(128);
  const __m128i w_cb_red =
      _mm_set1_epi32(static_cast<int32_t>(0x0000FFFFu & static_cast<uint32_t>(-11058)));
  const __m128i w_cb_green =
      _mm_set1_epi32(static_cast<int32_t>(0x0000FFFFu & static_cast<uint32_t>(-21710)));
  const __m128i w_cr_green =
      _mm_set1_epi32(static_cast<int32_t>(0x0000FFFFu & static_cast<uint32_t>(-27439)));
  const __m128i w_cr_blue =
      _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(-5329) << 16));
  for (size_t r = 0; r < 8; ++r) {
    for (size_t c = 0; c < 8; c += 4) {
      const uint32_t* top = &px[r * 32 + c * 2];
      const uint32_t* bottom = top + 16;
      __m128i rb[2], g[2];
      for (size_t i = 0; i < 2; ++i) {
        const __m128i t = load4(top + 4 * i), b = load4(bottom + 4 * i);
        rb[i] = _mm_add_epi32(_mm_and_si128(t, low), _mm_and_si128(b, low));
        g[i] = _mm_add_epi32(_mm_and_si128(_mm_srli_epi32(t, 8), low),
                             _mm_and_si128(_mm_srli_epi32(b, 8), low));
      }
      const auto pairs = [](__m128i a, __m128i b) {
        const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
        return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))),
                             _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1))));
      };
      const __m128i red_blue = pairs(rb[0], rb[1]);
      const __m128i green = _mm_and_si128(pairs(g[0], g[1]), _mm_set1_epi32(0xFFFF));
      const __m128i red = _mm_and_si128(red_blue, _mm_set1_epi32(0xFFFF));
      const __m128i blue = _mm_srli_epi32(red_blue, 16);
      __m128i u =
          _mm_add_epi32(_mm_madd_epi16(red_blue, w_cb_red), _mm_madd_epi16(green, w_cb_green));
      u = _mm_add_epi32(_mm_add_epi32(u, _mm_slli_epi32(blue, 15)), offset);
      __m128i v =
          _mm_add_epi32(_mm_madd_epi16(green, w_cr_green), _mm_madd_epi16(red_blue, w_cr_blue));
      v = _mm_add_epi32(_mm_add_epi32(v, _mm_slli_epi32(red, 15)), offset);
      _mm_storeu_ps(&cb[r * 8 + c],
                    _mm_cvtepi32_ps(_mm_sub_epi32(_mm_srai_epi32(u, kShift), level)));
      _mm_storeu_ps(&cr[r * 8 + c],
                    _mm_cvtepi32_ps(_mm_sub_epi32(_mm_srai_epi32(v, kShift), level)));
    }
  }
}
#endif

// The per-block stages, portable or with SSE2 (the same results either way).
template <bool kSse2>
struct Kernels {
  static void luma(const McuPixels& px, size_t first, Block& y) { luma_block(px, first, y); }
  static void chroma_half(const McuPixels& px, Block& cb, Block& cr) {
    capture::chroma_half(px, cb, cr);
  }
  static void forward_dct(Block& d) { capture::forward_dct(d); }
  static void quantize(const Block& d, const Quantizer& q, Coefficients& out) {
    capture::quantize(d, q, out);
  }
};

#if defined(__SSE2__)
template <>
struct Kernels<true> {
  static void luma(const McuPixels& px, size_t first, Block& y) { luma_block_sse2(px, first, y); }
  static void chroma_half(const McuPixels& px, Block& cb, Block& cr) {
    chroma_half_sse2(px, cb, cr);
  }
  static void forward_dct(Block& d) { forward_dct_sse2(d); }
  static void quantize(const Block& d, const Quantizer& q, Coefficients& out) {
    quantize_sse2(d, q, out);
  }
};
#endif

void put16(std::vector<uint8_t>& out, size_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void write_headers(std::vector<uint8_t>& out, uint32_t width, uint32_t height, const Table64& luma,
                   const Table64& chroma, bool half) {
  // SOI, then APP0 JFIF 1.01 with a 1:1 aspect ratio and no thumbnail.
  out.insert(out.end(),
             {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  out.insert(out.end(), {0xFF, 0xDB});
  put16(out, 2 + 2 * 65);
  for (uint8_t id = 0; id < 2; ++id) {
    out.push_back(id);
    const Table64& table = id == 0 ? luma : chroma;
    for (uint8_t n : kZigzag) out.push_back(table[n]);
  }
  out.insert(out.end(), {0xFF, 0xC0, 0, 17, 8});
  put16(out, height);
  put16(out, width);
  out.insert(out.end(),
             {3, 1, static_cast<uint8_t>(half ? 0x22 : 0x11), 0, 2, 0x11, 1, 3, 0x11, 1});
  const std::array<std::pair<uint8_t, const HuffmanSpec*>, 4> tables = {
      {{0x00, &kLumaDc}, {0x10, &kLumaAc}, {0x01, &kChromaDc}, {0x11, &kChromaAc}}};
  out.insert(out.end(), {0xFF, 0xC4});
  size_t length = 2;
  for (const auto& [id, huffman] : tables) length += 17 + huffman->symbol_count;
  put16(out, length);
  for (const auto& [id, huffman] : tables) {
    out.push_back(id);
    out.insert(out.end(), huffman->counts.begin(), huffman->counts.end());
    out.insert(out.end(), huffman->symbols.begin(),
               huffman->symbols.begin() + static_cast<ptrdiff_t>(huffman->symbol_count));
  }
  out.insert(out.end(), {0xFF, 0xDA, 0, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
}

template <bool kSse2>
void encode_block(Block& samples, Component& component, BitSink& sink) {
  Kernels<kSse2>::forward_dct(samples);
  Coefficients c;
  Kernels<kSse2>::quantize(samples, *component.quantizer, c);
  BitSink s = sink;  // a local copy: byte stores cannot alias it
  s.put_value(*component.dc, 0, c.value[0] - component.predictor);
  component.predictor = c.value[0];
  uint64_t rest = c.nonzero & ~uint64_t{1};
  int last = 0;
  while (rest != 0) {
    const int k = std::countr_zero(rest);
    int run = k - last - 1;
    for (; run >= 16; run -= 16) s.put(component.ac->code[0xF0], component.ac->length[0xF0]);
    s.put_value<true>(*component.ac, static_cast<uint32_t>(run), c.value[static_cast<size_t>(k)]);
    last = k;
    rest &= rest - 1;
  }
  if (last != 63) s.put(component.ac->code[0x00], component.ac->length[0x00]);
  sink = s;
}

// Worst case of one MCU: six blocks of 64 codes of up to 27 bits, every byte stuffed.
constexpr size_t kMcuBytes = 6 * 64 * 27 / 8 * 2 + 16;

template <bool kSse2>
void encode_mcus(std::span<const uint8_t> rgba, uint32_t width, uint32_t height, bool half,
                 Component& luma, Component& cb, Component& cr, std::vector<uint8_t>& out,
                 BitSink& sink) {
  const size_t side = half ? 16 : 8;
  McuPixels px{};
  Block y, u, v;
  for (size_t y0 = 0; y0 < height; y0 += side) {
    for (size_t x0 = 0; x0 < width; x0 += side) {
      const auto used = static_cast<size_t>(sink.out - out.data());
      if (out.size() - used < kMcuBytes) {
        out.resize(out.size() * 2);
        sink.out = out.data() + used;
      }
      if (half) {
        gather_mcu<16>(rgba, width, height, x0, y0, px);
        for (size_t first : {0, 8, 128, 136}) {
          Kernels<kSse2>::luma(px, first, y);
          encode_block<kSse2>(y, luma, sink);
        }
        Kernels<kSse2>::chroma_half(px, u, v);
      } else {
        gather_mcu<8>(rgba, width, height, x0, y0, px);
        luma_block(px, 0, y);
        encode_block<kSse2>(y, luma, sink);
        chroma_full(px, u, v);
      }
      encode_block<kSse2>(u, cb, sink);
      encode_block<kSse2>(v, cr, sink);
    }
  }
}

}  // namespace

std::vector<uint8_t> encode_baseline_jpeg(std::span<const uint8_t> rgba, uint32_t width,
                                          uint32_t height, int quality,
                                          ChromaSubsampling subsampling, SimdLevel level) {
  quality = std::clamp(quality, 1, 100);
  const bool half = subsampling == ChromaSubsampling::half;
  const Table64 luma_table = scaled_quant(kLumaQuant, quality);
  const Table64 chroma_table = scaled_quant(kChromaQuant, quality);
  const Quantizer luma_q = make_quantizer(luma_table);
  const Quantizer chroma_q = make_quantizer(chroma_table);
  Component luma{&luma_q, &kLumaDcCodes, &kLumaAcCodes};
  Component cb{&chroma_q, &kChromaDcCodes, &kChromaAcCodes};
  Component cr = cb;

  constexpr size_t kHeaderBytes = 1024;
  std::vector<uint8_t> out;
  out.reserve(kHeaderBytes + std::max<size_t>(kMcuBytes, size_t{width} * height / 4));
  write_headers(out, width, height, luma_table, chroma_table, half);

  size_t used = out.size();
  out.resize(out.capacity());
  BitSink sink{0, 0, out.data() + used};

#if defined(__SSE2__)
  if (level == SimdLevel::sse2) {
    encode_mcus<true>(rgba, width, height, half, luma, cb, cr, out, sink);
  } else {
    encode_mcus<false>(rgba, width, height, half, luma, cb, cr, out, sink);
  }
#else
  (void)level;
  encode_mcus<false>(rgba, width, height, half, luma, cb, cr, out, sink);
#endif
  sink.finish();
  out.resize(static_cast<size_t>(sink.out - out.data()));
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

}  // namespace orvik::capture
