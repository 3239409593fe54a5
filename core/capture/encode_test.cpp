/*
 * Checks the encoders by decoding their output with the test decoder: PNG must give back RGBA
 * exactly, and JPEG must be three-channel and close in colour. Bad buffers and sizes must fail
 * with the expected context strings. The encode_frame cases pin the scaled sizes, including
 * max_dim 0 and a very thin image. The resize and rounding tests fix the filter's averaging and
 * the saturation rules.
 */
#include "core/capture/encode.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/image_decode.hpp"

namespace orvik::capture {
namespace {

// Each channel steps at a different rate mod 256, so neighbouring pixels differ in every channel,
// and the varying alpha must survive PNG.
Frame gradient(size_t w, size_t h) {
  Frame f{std::vector<uint8_t>(w * h * 4), w, h};
  for (size_t i = 0; i < w * h; ++i) {
    f.rgba[i * 4] = static_cast<uint8_t>(i * 7);
    f.rgba[i * 4 + 1] = static_cast<uint8_t>(i * 13);
    f.rgba[i * 4 + 2] = static_cast<uint8_t>(i * 29);
    f.rgba[i * 4 + 3] = static_cast<uint8_t>(255 - i);
  }
  return f;
}

Frame solid(size_t w, size_t h, std::array<uint8_t, 3> c) {
  // Alpha comes from the 255 fill; the copy writes only the three colour bytes.
  Frame f{std::vector<uint8_t>(w * h * 4, 255), w, h};
  for (size_t i = 0; i < w * h; ++i) std::copy(c.begin(), c.end(), f.rgba.begin() + i * 4);
  return f;
}

TEST(EncodePng, RoundTripsRgbaExactly) {
  const Frame f = gradient(7, 5);
  CoreResult<Bytes> png = encode_png(f.rgba, f.width, f.height);
  ASSERT_TRUE(png);
  const test::Decoded d = test::decode_image(png.value());
  EXPECT_EQ(d.width, 7);
  EXPECT_EQ(d.height, 5);
  EXPECT_EQ(d.channels, 4);
  EXPECT_EQ(d.rgba, f.rgba);
}

TEST(EncodeJpeg, IsRgbAtTheGivenQuality) {
  const Frame f = solid(33, 17, {200, 40, 90});
  CoreResult<Bytes> low = encode_jpeg(f.rgba, f.width, f.height, 10);
  CoreResult<Bytes> high = encode_jpeg(f.rgba, f.width, f.height, 95);
  ASSERT_TRUE(low && high);
  const test::Decoded d = test::decode_image(high.value());
  ASSERT_EQ(d.width, 33);
  EXPECT_EQ(d.channels, 3);
  // Pixel (16, 8) of the solid image must stay within 4 of the source colour in each channel.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(d.at(16, 8)[c], f.rgba[c], 4);
  const Frame g = gradient(64, 64);
  // A textured image is needed here, as the lower quality must give fewer bytes.
  EXPECT_LT(encode_jpeg(g.rgba, 64, 64, 10)->size(), encode_jpeg(g.rgba, 64, 64, 95)->size());
}

TEST(Encode, RejectsBuffersThatAreNotAWholeImage) {
  // One byte short of a 4x4 RGBA image.
  const std::vector<uint8_t> bytes(4 * 4 * 4 - 1);
  // SIZE_MAX / 2 by 3 cannot form a byte count, so it must fail instead of wrapping to a small
  // size.
  for (auto [w, h] : {std::pair<size_t, size_t>{4, 4}, {SIZE_MAX / 2, 3}}) {
    EXPECT_EQ(encode_png(bytes, w, h).error().context(), "RgbaImage from_raw");
    EXPECT_EQ(encode_jpeg(bytes, w, h, 80).error().context(), "RgbaImage from_raw");
    // max_dim 2 is below the longer side, so encode_frame takes its resize path and fails at its
    // own check.
    EXPECT_EQ(encode_frame(Frame{bytes, w, h}, 2, std::nullopt).error().context(),
              "RgbaImage from_raw");
  }
  EXPECT_EQ(encode_png({}, 1, 1).error().context(), "RgbaImage from_raw");
  // Zero sides need 0 bytes, so they pass the buffer check and fail at the encoder limits.
  EXPECT_EQ(encode_png({}, 0, 0).error().context(), "PNG encode");
  EXPECT_EQ(encode_jpeg({}, 0, 3, 80).error().context(), "JPEG encode");
  EXPECT_EQ(encode_png(std::span(bytes).first(10), 4, 3).error().code(), 0u);
}

TEST(EncodeFrame, ScalesTheLongerSideDownToMaxDim) {
  struct Case {
    size_t w, h;
    std::optional<uint32_t> max_dim;
    uint32_t out_w, out_h;
  };
  // E.g. 1920x1080 at 1400: 1080 * 1400 / 1920 = 787.5 rounds to 788; 4000x3 at 100: 3 * 0.025
  // rounds to 0 and is raised to 1; 300 or 5000 leaves 300x200 unscaled.
  for (const Case& c : {Case{1920, 1080, 768, 768, 432}, Case{1920, 1080, 1024, 1024, 576},
                        Case{1920, 1080, 1400, 1400, 788}, Case{1080, 1920, 1024, 576, 1024},
                        Case{300, 200, 300, 300, 200}, Case{300, 200, 5000, 300, 200},
                        Case{300, 200, std::nullopt, 300, 200}, Case{300, 200, 0, 1, 1},
                        Case{4000, 3, 100, 100, 1}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    // JPEG at quality 10 keeps the encoded images small; only their decoded sizes are checked.
    CoreResult<Bytes> jpeg = encode_frame(gradient(c.w, c.h), c.max_dim, 10);
    ASSERT_TRUE(jpeg);
    const test::Decoded d = test::decode_image(jpeg.value());
    EXPECT_EQ(static_cast<uint32_t>(d.width), c.out_w);
    EXPECT_EQ(static_cast<uint32_t>(d.height), c.out_h);
  }
}

TEST(EncodeFrame, QualityChoosesTheFormat) {
  const std::vector<uint8_t> png_magic = {0x89, 'P', 'N', 'G'};
  const std::vector<uint8_t> jpeg_magic = {0xFF, 0xD8};
  CoreResult<Bytes> png = encode_frame(gradient(40, 20), 10, std::nullopt);
  CoreResult<Bytes> jpeg = encode_frame(gradient(40, 20), std::nullopt, 75);
  ASSERT_TRUE(png && jpeg);
  EXPECT_TRUE(std::equal(png_magic.begin(), png_magic.end(), png->begin()));
  EXPECT_TRUE(std::equal(jpeg_magic.begin(), jpeg_magic.end(), jpeg->begin()));
}

TEST(Resize, TriangleFilterAveragesAndKeepsFlatAreas) {
  const Frame flat = solid(100, 60, {12, 34, 56});
  // Non-integer ratios on both axes; normalised weights must keep the flat colour and alpha exact.
  const std::vector<uint8_t> small = resize_triangle(flat.rgba, 100, 60, 33, 7);
  ASSERT_EQ(small.size(), 33u * 7 * 4);
  for (size_t i = 0; i < small.size(); i += 4) {
    ASSERT_EQ((std::array<uint8_t, 4>{small[i], small[i + 1], small[i + 2], small[i + 3]}),
              (std::array<uint8_t, 4>{12, 34, 56, 255}));
  }
  // Alternating black and white columns halve to grey.
  Frame stripes = solid(64, 2, {0, 0, 0});
  for (size_t x = 1; x < 64; x += 2) {
    for (size_t y = 0; y < 2; ++y) std::fill_n(&stripes.rgba[(y * 64 + x) * 4], 3, 255);
  }
  const std::vector<uint8_t> grey = resize_triangle(stripes.rgba, 64, 2, 32, 1);
  // Output pixel 16 is centred on source column 33 with radius 2: columns 31..34 get weights
  // 0.125, 0.375, 0.375, 0.125, so white columns 31 and 33 give 0.5 * 255 = 127.5, which rounds to
  // 128.
  EXPECT_NEAR(grey[16 * 4], 128, 2);
}

TEST(Rounding, HalvesAwayFromZeroSaturatingNanIsZero) {
  // Halves go away from zero: 10.5 gives 11 and -0.5 gives -1.
  EXPECT_EQ(round_to_i32(10.5f), 11);
  EXPECT_EQ(round_to_i32(-0.5f), -1);
  EXPECT_EQ(round_to_i32(std::nanf("")), 0);
  EXPECT_EQ(round_to_i32(3e9f), INT32_MAX);
  EXPECT_EQ(round_to_i32(-3e9f), INT32_MIN);
  EXPECT_EQ(round_to_u32(787.5f), 788u);
  EXPECT_EQ(round_to_u32(-4.0f), 0u);
  EXPECT_EQ(round_to_u32(1e12f), UINT32_MAX);
  EXPECT_EQ(scaled_size(1920, 1080, 1400.0f / 1920.0f), (ImageSize{1400, 788}));
}

}  // namespace
}  // namespace orvik::capture
