/*
 * Tests encode_baseline_jpeg by decoding its output and checking image quality, the range of large
 * coefficients, the stream layout byte by byte, the quality-to-subsampling choice in encode_jpeg,
 * and that every SIMD level writes the same bytes. scene builds the input image and decoded_psnr
 * scores a stream. decoded_psnr decodes with test::decode_image and, when ORVIK_TEST_LIBJPEG is
 * defined, also with libjpeg; it checks the size and keeps the lower PSNR. parse splits a stream
 * into its marker segments and entropy bytes so the byte checks can index them directly.
 */
#include "core/capture/jpeg_encoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <utility>

#include "core/capture/encode.hpp"
#include "tests/support/image_decode.hpp"

#if defined(ORVIK_TEST_LIBJPEG)
#include <jpeglib.h>

#include <csetjmp>
#endif

namespace orvik::capture {
namespace {

// Colour gradients with sharp detail in brightness only (as on screens: text and edges are
// mostly light on dark), and a brighter last row and column, so that colour conversion, edge
// padding and block order mistakes show in the error while 4:2:0 loses little.
std::vector<uint8_t> scene(uint32_t w, uint32_t h) {
  // Converting w to size_t before multiplying keeps the product out of 32-bit arithmetic for the
  // 1024x576 and 65535-wide cases.
  std::vector<uint8_t> rgba(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &rgba[(size_t{y} * w + x) * 4];
      // The shift keeps the top four bits, so noise is 0..15.
      const uint32_t noise = (x * 2654435761u ^ y * 40503u) >> 28;
      // Adds 50 on one diagonal stripe in four, giving hard edges that fall inside blocks.
      const uint32_t bar = (x / 5 + y / 3) % 4 == 0 ? 50 : 0;
      // The last column and row get +40, so edge padding that repeats the wrong pixels changes the
      // error.
      const uint32_t edge = x + 1 == w || y + 1 == h ? 40 : 0;
      const uint32_t detail = noise + bar + edge;
      p[0] = static_cast<uint8_t>(20 + 140 * x / w + detail);
      p[1] = static_cast<uint8_t>(160 - 130 * y / h + detail);
      p[2] = static_cast<uint8_t>(60 + 100 * (x + y) / (w + h) + detail);
      p[3] = static_cast<uint8_t>(x);  // alpha must not matter
    }
  }
  return rgba;
}

// Peak signal-to-noise ratio of the RGB channels of `decoded` (3 or 4 bytes a pixel).
double psnr(const std::vector<uint8_t>& rgba, const std::vector<uint8_t>& decoded,
            size_t decoded_channels) {
  // The pixel count comes from the source; decoded_psnr checks that the decoded buffer has the
  // matching size before calling this.
  const size_t pixels = rgba.size() / 4;
  double squared = 0;
  for (size_t i = 0; i < pixels; ++i) {
    for (size_t c = 0; c < 3; ++c) {
      const int d = rgba[i * 4 + c] - decoded[i * decoded_channels + c];
      squared += d * d;
    }
  }
  const double mse = squared / static_cast<double>(pixels * 3);
  // Identical images give mse 0, where the ratio would be infinite, so a fixed 99 dB is returned;
  // for example, mse 65 gives 10*log10(65025/65) = 30.0 dB.
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

#if defined(ORVIK_TEST_LIBJPEG)
// manager is the first member, so the jpeg_error_mgr pointer libjpeg stores in err can be cast
// back to the whole struct in the callbacks.
struct LibjpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf escape;
  int warnings;
};

// RGB pixels from libjpeg, which unlike stb_image reports streams it had to patch up as
// warnings. Nothing: libjpeg gave up.
std::optional<std::vector<uint8_t>> libjpeg_decode(const std::vector<uint8_t>& jpeg,
                                                   int& warnings) {
  jpeg_decompress_struct d{};
  LibjpegErrors errors{};
  d.err = jpeg_std_error(&errors.manager);
  // libjpeg expects error_exit never to return, so it jumps back to the setjmp below.
  errors.manager.error_exit = [](j_common_ptr c) {
    std::longjmp(reinterpret_cast<LibjpegErrors*>(c->err)->escape, 1);
  };
  // libjpeg passes level -1 for warnings and higher levels for trace messages, so only the
  // warnings are counted.
  errors.manager.emit_message = [](j_common_ptr c, int level) {
    if (level < 0) ++reinterpret_cast<LibjpegErrors*>(c->err)->warnings;
  };
  std::vector<uint8_t> rgb;
  // A longjmp from error_exit lands here with a nonzero value; the decompressor is destroyed and
  // no pixels are returned.
  if (setjmp(errors.escape)) {
    jpeg_destroy_decompress(&d);
    return std::nullopt;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  // Asks for RGB output so each pixel is 3 bytes, matching psnr's decoded_channels of 3.
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  rgb.resize(size_t{d.output_width} * d.output_height * 3);
  // jpeg_read_scanlines writes one row at a time at the offset of output_scanline, which it
  // advances itself.
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &rgb[size_t{d.output_scanline} * d.output_width * 3];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  // warnings is written only when decoding finished, so the caller's -1 remains after a failure.
  warnings = errors.warnings;
  return rgb;
}
#endif

// Decodes with every decoder at hand, checks the size, and returns the lowest PSNR.
double decoded_psnr(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& rgba, uint32_t w,
                    uint32_t h) {
  const test::Decoded d = test::decode_image(jpeg);
  EXPECT_EQ(d.width, static_cast<int>(w));
  EXPECT_EQ(d.height, static_cast<int>(h));
  EXPECT_EQ(d.channels, 3);
  // A wrong-sized buffer returns 0 so the caller's EXPECT_GT fails rather than psnr indexing past
  // the decoded data.
  if (d.rgba.size() != rgba.size()) return 0;
  double lowest = psnr(rgba, d.rgba, 4);
#if defined(ORVIK_TEST_LIBJPEG)
  int warnings = -1;
  const std::optional<std::vector<uint8_t>> rgb = libjpeg_decode(jpeg, warnings);
  EXPECT_TRUE(rgb.has_value());
  EXPECT_EQ(warnings, 0);
  if (!rgb || rgb->size() != size_t{w} * h * 3) return 0;
  lowest = std::min(lowest, psnr(rgba, *rgb, 3));
#endif
  return lowest;
}

constexpr ChromaSubsampling kBothModes[] = {ChromaSubsampling::none, ChromaSubsampling::half};

TEST(JpegEncoder, DecodesCloseToTheSourceAtEverySizeAndQuality) {
  struct Quality {
    int value;
    double min_psnr_full, min_psnr_half;  // for 4:4:4 and 4:2:0
  };
  // 2 to 3 dB below the lowest over the sizes; small images lose most to 4:2:0.
  constexpr Quality kQualities[] = {
      {1, 14, 9}, {50, 26, 24}, {80, 31, 29}, {90, 34, 28}, {100, 47, 31}};
  // The sizes cover a single pixel, sizes that are not multiples of 8 or 16, one exact block, and
  // a large frame.
  constexpr std::pair<uint32_t, uint32_t> kSizes[] = {{1, 1}, {7, 5}, {8, 8}, {17, 9}, {1024, 576}};
  for (auto [w, h] : kSizes) {
    const std::vector<uint8_t> rgba = scene(w, h);
    for (const Quality& q : kQualities) {
      for (ChromaSubsampling mode : kBothModes) {
        SCOPED_TRACE(testing::Message() << w << "x" << h << " q" << q.value << " "
                                        << (mode == ChromaSubsampling::half ? "4:2:0" : "4:4:4"));
        const std::vector<uint8_t> jpeg = encode_baseline_jpeg(rgba, w, h, q.value, mode);
        EXPECT_GT(decoded_psnr(jpeg, rgba, w, h),
                  mode == ChromaSubsampling::half ? q.min_psnr_half : q.min_psnr_full);
      }
    }
  }
}

TEST(JpegEncoder, TheLargestCoefficientsStayInTheBaselineRange) {
  // Two-pixel stripes of black and white in both directions drive the (4, 4) coefficient to
  // its extreme; whole black and white blocks swing DC between its limits.
  constexpr uint32_t kSide = 32;
  std::vector<uint8_t> rgba(kSide * kSide * 4, 255);
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      // (x + 1) / 2 gives 0, 1, 1, 2, 2..., so the stripes are two pixels wide but shifted by one
      // pixel; the top 16 rows form a checker of these stripes.
      const bool stripes = y < 16 && (((x + 1) / 2 + (y + 1) / 2) % 2 == 0);
      // The bottom half alternates black and white 8-pixel-wide columns, so neighbouring blocks
      // have opposite extreme DC values.
      const bool dark_block = y >= 16 && (x / 8) % 2 == 0;
      if (stripes || dark_block) std::fill_n(&rgba[(y * kSide + x) * 4], 3, 0);
    }
  }
  for (ChromaSubsampling mode : kBothModes) {
    const std::vector<uint8_t> jpeg = encode_baseline_jpeg(rgba, kSide, kSide, 100, mode);
    // At quality 100, values that overflowed the baseline range would decode visibly wrong and
    // fall under 30 dB.
    EXPECT_GT(decoded_psnr(jpeg, rgba, kSide, kSide), 30);
  }
}

// The marker segments of a baseline stream, and its entropy-coded bytes.
struct Parsed {
  std::vector<uint8_t> markers;  // second byte of each marker, in order
  std::vector<uint8_t> app0, dqt, sof, dht, sos, entropy;
};

// Walks the segments from SOI up to and including SOS. Each length counts its own two bytes, so an
// APP0 length of 16 gives a 14-byte body. Any marker other than the five expected ones rejects the
// stream. Everything after SOS except the final two bytes is taken as entropy data.
std::optional<Parsed> parse(const std::vector<uint8_t>& jpeg) {
  Parsed p;
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
  p.markers.push_back(0xD8);
  size_t at = 2;
  // The loop stops after SOS because the entropy data that follows carries no length field.
  while (p.markers.back() != 0xDA) {
    if (at + 4 > jpeg.size() || jpeg[at] != 0xFF) return std::nullopt;
    const uint8_t marker = jpeg[at + 1];
    const size_t length = size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    // A length below 2 would make the body end before it starts.
    if (length < 2 || at + 2 + length > jpeg.size()) return std::nullopt;
    const std::vector<uint8_t> body(jpeg.begin() + static_cast<ptrdiff_t>(at + 4),
                                    jpeg.begin() + static_cast<ptrdiff_t>(at + 2 + length));
    p.markers.push_back(marker);
    switch (marker) {
      case 0xE0: p.app0 = body; break;
      case 0xDB: p.dqt = body; break;
      case 0xC0: p.sof = body; break;
      case 0xC4: p.dht = body; break;
      case 0xDA: p.sos = body; break;
      default: return std::nullopt;
    }
    at += 2 + length;
  }
  // The stream must end with EOI (FF D9).
  if (jpeg.size() < at + 2 || jpeg[jpeg.size() - 2] != 0xFF || jpeg.back() != 0xD9) {
    return std::nullopt;
  }
  p.entropy.assign(jpeg.begin() + static_cast<ptrdiff_t>(at), jpeg.end() - 2);
  p.markers.push_back(0xD9);
  return p;
}

TEST(JpegEncoder, WritesABaselineJfifStream) {
  struct Case {
    uint32_t w, h;
    int quality;
    ChromaSubsampling mode;
    uint8_t luma_sampling;
    uint8_t first_luma_quant, last_chroma_quant;  // the IJG scaling of Annex K's 16 and 99
  };
  // The cases include the widest allowed image, a single pixel, a very tall image, and qualities 1
  // and 100, where the quantisation values hit the 255 and 1 limits.
  for (const Case& c : {Case{1, 1, 50, ChromaSubsampling::half, 0x22, 16, 99},
                        Case{17, 9, 80, ChromaSubsampling::half, 0x22, 6, 40},
                        Case{300, 2, 100, ChromaSubsampling::none, 0x11, 1, 1},
                        Case{65535, 1, 1, ChromaSubsampling::none, 0x11, 255, 255},
                        Case{3, 4000, 25, ChromaSubsampling::half, 0x22, 32, 198}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " q" << c.quality);
    const std::vector<uint8_t> jpeg =
        encode_baseline_jpeg(scene(c.w, c.h), c.w, c.h, c.quality, c.mode);
    const std::optional<Parsed> p = parse(jpeg);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->markers, (std::vector<uint8_t>{0xD8, 0xE0, 0xDB, 0xC0, 0xC4, 0xDA, 0xD9}));
    // JFIF identifier and terminator, version 1.1, no density unit, 1:1 density, and no thumbnail.
    EXPECT_EQ(p->app0, (std::vector<uint8_t>{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
    // Each table is one precision/id byte plus 64 8-bit values, so dqt[65] is the chroma table's
    // id and dqt[129] its last value.
    ASSERT_EQ(p->dqt.size(), 2u * 65);
    EXPECT_EQ(p->dqt[0], 0x00);
    EXPECT_EQ(p->dqt[1], c.first_luma_quant);
    EXPECT_EQ(p->dqt[65], 0x01);
    EXPECT_EQ(p->dqt[129], c.last_chroma_quant);
    const auto byte = [](uint32_t v) { return static_cast<uint8_t>(v); };
    // Precision, height, width, then id, sampling factors and table of each component.
    // clang-format off
    const std::vector<uint8_t> sof = {8, byte(c.h >> 8), byte(c.h), byte(c.w >> 8), byte(c.w), 3,
                                      1, c.luma_sampling, 0,  2, 0x11, 1,  3, 0x11, 1};
    // clang-format on
    EXPECT_EQ(p->sof, sof);
    // Luma DC and AC, chroma DC and AC: 16 counts and 12 or 162 symbols each.
    ASSERT_EQ(p->dht.size(), 4u * 17 + 12 + 162 + 12 + 162);
    // Each table starts with a class/id byte: 0x00 for luma DC, 0x10 for luma AC, 0x01 for chroma
    // DC, 0x11 for chroma AC. The offsets add 17 bytes plus the symbol count of each preceding
    // table.
    EXPECT_EQ(p->dht[0], 0x00);
    EXPECT_EQ(p->dht[17 + 12], 0x10);
    EXPECT_EQ(p->dht[2 * 17 + 12 + 162], 0x01);
    EXPECT_EQ(p->dht[3 * 17 + 2 * 12 + 162], 0x11);
    // Luma uses tables 0/0 and both chroma components use 1/1; the spectral range is 0..63 with no
    // successive approximation, as baseline requires.
    EXPECT_EQ(p->sos, (std::vector<uint8_t>{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
    ASSERT_FALSE(p->entropy.empty());
    // Every 0xFF in entropy data must be followed by a stuffed 0x00, or a decoder would read it as
    // a marker.
    for (size_t i = 0; i < p->entropy.size(); ++i) {
      if (p->entropy[i] != 0xFF) continue;
      ASSERT_LT(i + 1, p->entropy.size()) << "0xFF as the last entropy byte";
      ASSERT_EQ(p->entropy[i + 1], 0x00) << "unstuffed 0xFF at entropy byte " << i;
      ++i;
    }
  }
}

TEST(JpegEncoder, EncodeJpegSubsamplesChromaUpToQuality90) {
  const std::vector<uint8_t> rgba = scene(16, 16);
  for (auto [quality, sampling] :
       {std::pair<uint8_t, uint8_t>{1, 0x22}, {90, 0x22}, {91, 0x11}, {100, 0x11}, {200, 0x11}}) {
    // Quality 200 checks that values above 100 still select 4:4:4; sof[7] is the luma sampling
    // byte after precision, height, width, count and id.
    CoreResult<Bytes> jpeg = encode_jpeg(rgba, 16, 16, quality);
    ASSERT_TRUE(jpeg);
    const std::optional<Parsed> p = parse(jpeg.value());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->sof[7], sampling) << int{quality};
  }
}

// The portable and SSE2 paths must produce byte-identical streams, not just similar images.
TEST(JpegEncoder, EveryInstructionSetWritesTheSameBytes) {
  std::mt19937 rng(9);
  for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{1, 1}, {17, 9}, {33, 40}, {100, 7}}) {
    for (bool noisy : {false, true}) {
      std::vector<uint8_t> px(size_t{w} * h * 4);
      for (size_t i = 0; i < px.size(); ++i) {
        // The patterned input makes 3 pixels in every 9 white and the rest a byte ramp, and the
        // noisy input uses random bytes, so both flat and busy blocks are exercised.
        px[i] = static_cast<uint8_t>(noisy ? rng() : (i / 4 % 9 < 3 ? 255 : i % 200));
      }
      for (int quality : {1, 50, 80, 100}) {
        for (ChromaSubsampling sub : {ChromaSubsampling::half, ChromaSubsampling::none}) {
          EXPECT_EQ(encode_baseline_jpeg(px, w, h, quality, sub, SimdLevel::portable),
                    encode_baseline_jpeg(px, w, h, quality, sub, SimdLevel::sse2))
              << w << "x" << h << " q" << quality;
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvik::capture
