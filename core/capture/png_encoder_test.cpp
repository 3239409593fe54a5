/*
 * Exercises the capture checksums, Huffman code building, the zlib compressor and the PNG encoder,
 * and checks their results against independent code: a bit-by-bit CRC, stb_image's inflater and
 * PNG decoder, and libpng when ORVIK_TEST_LIBPNG is defined. Each test feeds both SIMD levels and
 * requires byte-identical output from them. The inputs are either random bytes or generated
 * screen-like images, so every case is reproducible from its seed.
 */
#include "core/capture/png_encoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "core/capture/checksum.hpp"
#include "core/capture/deflate.hpp"
#include "core/capture/huffman.hpp"
#include "tests/support/image_decode.hpp"

#if defined(ORVIK_TEST_LIBPNG)
#include <png.h>
#endif

namespace orvik::capture {
namespace {

using Bytes = std::vector<uint8_t>;
// Both levels run in every build. The PNG filter takes its SSE2 path only when compiled with SSE2
// and otherwise falls back to the portable one, so the equality checks still hold there.
constexpr SimdLevel kLevels[] = {SimdLevel::portable, SimdLevel::sse2};

Bytes text(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// Screen-like content: flat areas, a gradient, runs of a repeated row and a noisy patch.
Bytes screen_like(size_t w, size_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes px(w * h * 4);
  for (size_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < w; ++x) {
      uint8_t* p = &px[(y * w + x) * 4];
      // x * 4 / w splits the width into quarters 0 to 3, and 4 is added in the second 16 rows of
      // every 32. For example, w = 700, x = 350, y = 20 gives zone 2 + 4 = 6. Zones 0, 4 and 7
      // stay flat.
      const size_t zone = (x * 4 / w) + (y % 32 < 16 ? 0 : 4);
      // A value is drawn for every pixel, even outside zone 6, so each pixel depends only on the
      // seed and its position.
      const uint8_t noise = static_cast<uint8_t>(rng());
      p[0] = zone == 1 ? static_cast<uint8_t>(x) : zone == 6 ? noise : 240;
      p[1] = zone == 2 ? static_cast<uint8_t>(y * 3) : 240;
      p[2] = zone == 3 && x % 7 < 2 ? 20 : 250;
      p[3] = zone == 5 ? static_cast<uint8_t>(x ^ y) : 255;
    }
  }
  return px;
}

Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (uint8_t& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

Bytes inflate(const Bytes& z) {
  int size = 0;
  char* raw = stbi_zlib_decode_malloc(reinterpret_cast<const char*>(z.data()),
                                      static_cast<int>(z.size()), &size);
  // On failure the result is empty, so the caller's comparison against non-empty data fails as
  // well.
  EXPECT_NE(raw, nullptr) << "not a zlib stream";
  if (raw == nullptr) return {};
  Bytes out(raw, raw + size);
  STBI_FREE(raw);
  return out;
}

// Big-endian, as used for PNG lengths, chunk CRCs and the zlib Adler-32 trailer.
uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Bit by bit: the textbook reflected CRC-32 (polynomial 0xEDB88320).
uint32_t reference_crc(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only after shifting out a 1.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

#if defined(ORVIK_TEST_LIBPNG)
// libpng checks every chunk CRC and the zlib stream's Adler-32; stb_image checks neither.
Bytes libpng_decode(const Bytes& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Any failure yields an empty vector, which then differs from the expected pixels.
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  // The format is set before PNG_IMAGE_SIZE so that the buffer is sized for 4 bytes a pixel. A row
  // stride of 0 below means tightly packed rows.
  Bytes out(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
  return out;
}
#endif

TEST(Checksums, KnownValuesAndEveryPathAgrees) {
  EXPECT_EQ(crc32(text("123456789")), 0xCBF43926u);
  // The initial all-ones value and the final inversion cancel out on empty input.
  EXPECT_EQ(crc32(text("")), 0u);
  EXPECT_EQ(adler32(text("Wikipedia"), 1, SimdLevel::portable), 0x11E60398u);
  EXPECT_EQ(adler32(text("Wikipedia"), 1, SimdLevel::sse2), 0x11E60398u);
  // All 0xFF is the worst case for the sums; lengths around the reduction and step sizes.
  for (size_t n : {0u, 1u, 15u, 16u, 17u, 4095u, 4096u, 5552u, 5553u, 20000u, 100003u}) {
    for (const Bytes& data : {Bytes(n, 0xFF), random_bytes(n, static_cast<uint32_t>(n))}) {
      const uint32_t expected = adler32(data, 1, SimdLevel::portable);
      EXPECT_EQ(adler32(data, 1, SimdLevel::sse2), expected) << n;
      // Continued across a split at an odd place.
      const size_t cut = n / 3;
      const std::span<const uint8_t> all(data);
      // The second argument carries the running value of the first part. Resuming from it must
      // equal one pass over the whole data.
      EXPECT_EQ(adler32(all.subspan(cut), adler32(all.first(cut), 1, SimdLevel::sse2)), expected);
      EXPECT_EQ(crc32(all.subspan(cut), crc32(all.first(cut))), reference_crc(data.data(), n));
    }
  }
}

TEST(Huffman, LengthsAreLimitedAndEveryCodeIsComplete) {
  struct Case {
    std::vector<uint32_t> freq;
    unsigned limit;
  };
  // Fibonacci frequencies give the most lopsided tree: 40 symbols would reach depth 39 without a
  // limit, so the limit of 15 is forced.
  std::vector<uint32_t> fibonacci(40);
  fibonacci[0] = fibonacci[1] = 1;
  for (size_t i = 2; i < fibonacci.size(); ++i) fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2];
  std::vector<uint32_t> skewed(19, 1);
  skewed[0] = 1000000;
  for (const Case& c : {Case{fibonacci, 15}, Case{skewed, 7}, Case{{0, 0, 5, 0}, 15},
                        Case{{3, 0, 0}, 7}, Case{std::vector<uint32_t>(286, 9), 15}}) {
    std::vector<uint8_t> lengths(c.freq.size());
    huffman_lengths(c.freq, c.limit, lengths);
    double kraft = 0;
    for (size_t s = 0; s < lengths.size(); ++s) {
      EXPECT_LE(lengths[s], c.limit);
      if (c.freq[s] != 0) {
        EXPECT_GT(lengths[s], 0) << "symbol " << s;
      }
      if (lengths[s] != 0) kraft += std::ldexp(1.0, -lengths[s]);
    }
    // The sum of a few powers of two no smaller than 2^-15 is exact in a double, so exact equality
    // is sound.
    EXPECT_EQ(kraft, 1.0);
  }
  const std::vector<uint8_t> lengths = {2, 1, 3, 3};  // canonical: 10, 0, 110, 111
  std::vector<uint16_t> codes(4);
  huffman_codes(lengths, codes);
  // DEFLATE sends Huffman codes most-significant bit first while packing bits from the least
  // significant end, so each canonical code is stored reversed. For example, 110 becomes 011.
  EXPECT_EQ(codes, (std::vector<uint16_t>{0b01, 0b0, 0b011, 0b111}));  // bit-reversed
}

TEST(ZlibCompress, RoundTripsWhateverTheInput) {
  std::vector<std::pair<std::string, Bytes>> inputs = {
      {"empty", {}},
      {"one byte", {42}},
      {"short text", text("abcabcabcabcabcabc, and some more text")},
      {"random (stored blocks)", random_bytes(300000, 1)},
      {"long run", Bytes(3000000, 7)},
      {"screen rows", screen_like(700, 900, 2)},
  };
  Bytes mixed = random_bytes(70000, 3);  // random, then a copy of it far away, then zeros
  mixed.resize(200000, 0);
  // The copy sits 90000 bytes back, beyond DEFLATE's 32 KiB window, so it cannot become a match
  // and must still round-trip.
  std::copy_n(mixed.begin(), 20000, mixed.begin() + 90000);
  inputs.emplace_back("mixed", mixed);
  for (const auto& [name, data] : inputs) {
    // 0, the filtered line length of a 700-pixel-wide RGBA image (2801), and a value larger than
    // most of the inputs.
    for (size_t row : {size_t{0}, size_t{4 * 700 + 1}, size_t{100000}}) {
      for (SimdLevel level : kLevels) {
        Bytes z;
        zlib_compress(data, z, row, level);
        // Two header bytes plus the four-byte Adler-32 trailer are the minimum.
        ASSERT_GE(z.size(), 6u);
        EXPECT_EQ(inflate(z), data) << name << ", row " << row;
        EXPECT_EQ(be32(&z[z.size() - 4]), adler32(data)) << name;
        // The zlib header's FCHECK rule requires CMF * 256 + FLG to be a multiple of 31.
        EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0);
      }
    }
  }
  // What does not compress grows by a few bytes a 64 KiB block at most.
  Bytes z;
  zlib_compress(inputs[3].second, z);
  // inputs[3] is the 300000 random bytes. Each stored block costs 5 bytes per 65535 at most:
  // 300000 / 65535 = 4, plus 2 blocks of slack, gives 30 bytes, plus 16 for the wrapper.
  EXPECT_LE(z.size(), 300000u + 5 * (300000 / 65535 + 2) + 16);
}

TEST(EncodePng, RoundTripsEdgeSizesAndRandomImagesOnEveryPath) {
  struct Case {
    uint32_t w, h;
    bool noise;
  };
  // Widths of 1, 3 and 5 pixels stay within or just past the 4-byte head and the 16-byte SSE2
  // steps. 65535 pixels makes rows of 262140 bytes.
  for (const Case& c :
       {Case{1, 1, true}, Case{1, 37, false}, Case{3, 1, true}, Case{5, 7, true},
        Case{13, 11, false}, Case{333, 17, true}, Case{333, 180, false}, Case{1023, 700, false},
        Case{600, 500, true}, Case{65535, 2, false}, Case{65535, 1, true}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const Bytes px =
        c.noise ? random_bytes(size_t{c.w} * c.h * 4, c.w) : screen_like(c.w, c.h, c.h);
    const Bytes png = encode_rgba_png(px, c.w, c.h, SimdLevel::portable);
    // The instruction set never changes a byte of the file.
    EXPECT_EQ(encode_rgba_png(px, c.w, c.h, SimdLevel::sse2), png);
    const test::Decoded d = test::decode_image(png);
    EXPECT_EQ(static_cast<uint32_t>(d.width), c.w);
    EXPECT_EQ(static_cast<uint32_t>(d.height), c.h);
    EXPECT_EQ(d.channels, 4);
    EXPECT_TRUE(d.rgba == px);
#if defined(ORVIK_TEST_LIBPNG)
    EXPECT_TRUE(libpng_decode(png) == px);
#endif
  }
}

TEST(EncodePng, ChunksAreWellFormed) {
  const Bytes px = screen_like(1500, 700, 5);  // more than the compressor buffers at once
  const Bytes png = encode_rgba_png(px, 1500, 700);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(Bytes(png.begin(), png.begin() + 8),
            (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
  std::vector<std::string> types;
  Bytes idat;
  // Each chunk is 12 bytes (length, type, CRC) plus its data. The walk stops once fewer than 12
  // bytes remain.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = be32(&png[at]);
    ASSERT_LE(at + 12 + length, png.size());
    types.emplace_back(reinterpret_cast<const char*>(&png[at + 4]), 4);
    // The CRC covers the type and data, not the length.
    EXPECT_EQ(be32(&png[at + 8 + length]), reference_crc(&png[at + 4], 4 + length)) << types.back();
    if (types.back() == "IHDR") {
      // Width 1500 is 0x05DC and height 700 is 0x02BC, both big-endian, followed by depth 8,
      // colour type 6 and three zero bytes.
      EXPECT_EQ(Bytes(&png[at + 8], &png[at + 21]),
                (Bytes{0, 0, 0x05, 0xDC, 0, 0, 0x02, 0xBC, 8, 6, 0, 0, 0}));
    }
    // The encoder may split the stream over several IDAT chunks, so their data is concatenated
    // before inflating.
    if (types.back() == "IDAT") idat.insert(idat.end(), &png[at + 8], &png[at + 8 + length]);
    at += 12 + length;
  }
  ASSERT_GE(types.size(), 3u);
  EXPECT_EQ(types.front(), "IHDR");
  EXPECT_EQ(types.back(), "IEND");
  // Every row carries the Sub filter, and the stream's checksum is that of the rows.
  const Bytes rows = inflate(idat);
  ASSERT_EQ(rows.size(), 700u * (1500 * 4 + 1));
  // Each line is one filter byte plus 6000 pixel bytes. The value 1 is the Sub filter.
  for (size_t y = 0; y < 700; ++y) ASSERT_EQ(rows[y * (1500 * 4 + 1)], 1) << y;
  EXPECT_EQ(be32(&idat[idat.size() - 4]), adler32(rows));
}

// The file depends on nothing but the pixels: the Windows build writes these very bytes too
// (their CRC pinned here; a deliberate change of the encoder updates it).
TEST(EncodePng, TheSameFileInEveryBuild) {
  const Bytes png = encode_rgba_png(screen_like(640, 360, 11), 640, 360);
  // The CRC covers the whole file, signature included, so any change in how the compressor chooses
  // its output changes it.
  EXPECT_EQ(crc32(png), 0x638018fau) << png.size();
}

}  // namespace
}  // namespace orvik::capture
