#include "core/capture/idle.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orvik::capture {
namespace {

Frame filled(size_t w, size_t h, uint8_t v) {
  return Frame{std::vector<uint8_t>(w * h * 4, v), w, h};
}

void set_pixel(Frame& f, size_t x, size_t y, std::array<uint8_t, 4> c) {
  std::copy(c.begin(), c.end(), f.rgba.begin() + (y * f.width + x) * 4);
}

TEST(Thumbnail, CellsAreFlooredMeansAndTheRemainderIsIgnored) {
  // 1366 x 768 at n = 8: cells of 170 x 96, the rightmost 6 columns belong to no cell.
  Frame screen = filled(1366, 768, 100);
  const std::vector<uint8_t> base = thumbnail(screen, 8);
  ASSERT_EQ(base.size(), 256u);
  for (size_t y = 0; y < 768; ++y) {
    for (size_t x = 1360; x < 1366; ++x) set_pixel(screen, x, y, {0, 0, 0, 0});
  }
  EXPECT_EQ(thumbnail(screen, 8), base);
  // One brighter pixel in the first cell: 100 + 155 / 16320 stays 100 after flooring.
  set_pixel(screen, 0, 0, {255, 255, 255, 255});
  EXPECT_EQ(thumbnail(screen, 8), base);

  Frame two = filled(2, 1, 0);
  set_pixel(two, 0, 0, {1, 3, 5, 255});
  set_pixel(two, 1, 0, {2, 4, 8, 255});
  EXPECT_EQ(thumbnail(two, 1), (std::vector<uint8_t>{1, 3, 6, 255}));
  EXPECT_EQ(thumbnail(two, 0), thumbnail(two, 1));  // n = 0 is one cell
}

TEST(Thumbnail, SmallFramesLeaveCellsPastTheirEdgeEmpty) {
  const std::vector<uint8_t> t = thumbnail(filled(3, 2, 50), 4);
  ASSERT_EQ(t.size(), 64u);
  EXPECT_EQ(t[0], 50);                // cell (0, 0)
  EXPECT_EQ(t[(1 * 4 + 2) * 4], 50);  // cell (2, 1)
  EXPECT_EQ(t[(0 * 4 + 3) * 4], 0);   // column 3: past the right edge
  EXPECT_EQ(t[(2 * 4 + 0) * 4], 0);   // row 2: past the bottom
  EXPECT_EQ(thumbnail(Frame{}, 8), std::vector<uint8_t>(256, 0));
  // A grid whose byte count wraps around is refused, never written past its buffer.
  EXPECT_THROW(thumbnail(filled(3, 2, 50), size_t{1} << (sizeof(size_t) * 4)), std::length_error);
}

TEST(Fingerprint, EqualThumbnailsGiveEqualFingerprints) {
  const std::vector<uint8_t> a = thumbnail(filled(64, 64, 9), 8);
  const std::vector<uint8_t> b = thumbnail(filled(64, 64, 9), 8);
  const std::vector<uint8_t> c = thumbnail(filled(64, 64, 10), 8);
  EXPECT_EQ(frame_fingerprint(a), frame_fingerprint(b));
  EXPECT_NE(frame_fingerprint(a), frame_fingerprint(c));
}

}  // namespace
}  // namespace orvik::capture
