#include "core/capture/marks.hpp"

#include <gtest/gtest.h>

#include "tests/support/image_decode.hpp"

namespace orvik::capture {
namespace {

struct Image {
  size_t w, h;
  std::vector<uint8_t> px;
  Image(size_t width, size_t height) : w(width), h(height), px(width * height * 4, 0) {}
  std::array<uint8_t, 4> at(size_t x, size_t y) const {
    const uint8_t* p = &px[(y * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  void draw(std::vector<Mark> marks) { draw_marks(px, w, h, marks); }
};

constexpr std::array<uint8_t, 4> kW = {255, 255, 255, 255};
constexpr std::array<uint8_t, 4> kR = {220, 30, 30, 255};
constexpr std::array<uint8_t, 4> kNone = {0, 0, 0, 0};

TEST(DrawMarks, OneDigitBadgeWithItsGlyph) {
  Image img(30, 30);
  img.draw({{7, 0, 0}});
  EXPECT_EQ(img.at(0, 0), kW);
  EXPECT_EQ(img.at(13, 17), kW);    // 14 x 18 border
  EXPECT_EQ(img.at(14, 0), kNone);  // right of the badge
  EXPECT_EQ(img.at(0, 18), kNone);  // below it
  EXPECT_EQ(img.at(1, 1), kR);
  // "7": first row 0x1F lights columns 0-4 (pixels 2-11 of rows 2-3); second row 0x01 only
  // column 4 (pixels 10-11 of rows 4-5).
  for (size_t x = 2; x < 12; ++x) EXPECT_EQ(img.at(x, 3), kW) << x;
  EXPECT_EQ(img.at(2, 4), kR);
  EXPECT_EQ(img.at(10, 5), kW);
  EXPECT_EQ(img.at(12, 2), kR);
}

TEST(DrawMarks, BadgeWidthGrowsTwelvePixelsPerDigit) {
  for (auto [id, width] : {std::pair<uint32_t, size_t>{12, 26}, {4294967295u, 122}}) {
    Image img(200, 20);
    img.draw({{id, 0, 0}});
    EXPECT_EQ(img.at(width - 1, 17), kW) << id;
    EXPECT_EQ(img.at(width, 0), kNone) << id;
  }
  // "12": the second glyph starts at x = 14; "2" has row 0 = 0x0E (columns 1-3).
  Image img(40, 20);
  img.draw({{12, 0, 0}});
  EXPECT_EQ(img.at(14, 2), kR);
  EXPECT_EQ(img.at(16, 2), kW);
}

TEST(DrawMarks, BadgesStayInsideTheImageOrAreClipped) {
  Image corner(1400, 788);
  corner.draw({{42, 5000, 5000}, {3, -5, -5}});
  EXPECT_EQ(corner.at(1374, 770), kW);
  EXPECT_EQ(corner.at(1373, 770), kNone);
  EXPECT_EQ(corner.at(1374, 769), kNone);
  EXPECT_EQ(corner.at(1399, 787), kW);
  EXPECT_EQ(corner.at(0, 0), kW);
  EXPECT_EQ(corner.at(13, 17), kW);

  Image narrow(10, 12);  // narrower and lower than a badge
  narrow.draw({{5, 3, 3}});
  EXPECT_EQ(narrow.at(0, 0), kW);
  EXPECT_EQ(narrow.at(9, 11), kR);

  Image later(30, 30);  // a later badge paints over an earlier one
  later.draw({{1, 0, 0}, {8, 1, 0}});
  EXPECT_EQ(later.at(1, 5), kW);  // the second badge's left border
}

TEST(MarkedJpeg, ScalesTheFrameAndTheMarksTogether) {
  Frame frame{std::vector<uint8_t>(1920 * 1080 * 4, 0), 1920, 1080};
  for (size_t i = 3; i < frame.rgba.size(); i += 4) frame.rgba[i] = 255;
  const std::vector<Mark> marks = {{1, 1000, 500}};
  CoreResult<Bytes> jpeg = marked_jpeg(frame, marks, 1400, 82);
  ASSERT_TRUE(jpeg);
  const test::Decoded d = test::decode_image(jpeg.value());
  ASSERT_EQ(d.width, 1400);
  ASSERT_EQ(d.height, 788);
  // The badge sits at (729, 365): red inside it, black left of it.
  EXPECT_GT(d.at(732, 378)[0], 170);
  EXPECT_LT(d.at(732, 378)[1], 80);
  EXPECT_LT(d.at(725, 378)[0], 40);
  EXPECT_LT(d.at(732, 361)[0], 40);

  // max_dim 0 keeps the full size.
  Frame small{std::vector<uint8_t>(50 * 40 * 4, 255), 50, 40};
  CoreResult<Bytes> full = marked_jpeg(small, marks, 0, 82);
  ASSERT_TRUE(full);
  EXPECT_EQ(test::decode_image(full.value()).width, 50);

  Frame broken{std::vector<uint8_t>(10), 50, 40};
  EXPECT_EQ(marked_jpeg(broken, marks, 0, 82).error().context(), "SoM RgbaImage from_raw");
}

}  // namespace
}  // namespace orvik::capture
