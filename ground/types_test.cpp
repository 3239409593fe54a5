/*
 * Pins the rounding, clamping and saturation of normalized_to_pixel and saturating_i32 with
 * hand-worked values.
 */
#include "ground/types.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvik {
namespace {

TEST(NormalizedToPixel, RoundsAndClamps) {
  struct Case {
    uint16_t v;
    uint32_t dim;
    int32_t want;
  };
  // 65535 of 100 computes 6553.5, rounds to 6554 and clamps to 99. A dimension of 4294967295
  // saturates to INT32_MAX.
  const Case cases[] = {
      {500, 1024, 512}, {1000, 1024, 1023}, {0, 768, 0},
      {700, 0, 0},      {1, 500, 1},  // 0.5 rounds away from zero
      {1000, 1, 0},     {65535, 100, 99},   {1000, 4294967295u, 2147483647},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalized_to_pixel(c.v, c.dim), c.want) << c.v << " of " << c.dim;
  }
}

TEST(SaturatingI32, SaturatesInsteadOfOverflowing) {
  EXPECT_EQ(saturating_i32(std::numeric_limits<float>::quiet_NaN()), 0);
  // 2147483520 is 2^31 - 128, the largest float below 2^31, so it passes through unchanged.
  EXPECT_EQ(saturating_i32(2147483520.0f), 2147483520);
  EXPECT_EQ(saturating_i32(3e9f), INT32_MAX);
  EXPECT_EQ(saturating_i32(-3e9f), INT32_MIN);
  EXPECT_EQ(saturating_i32(std::numeric_limits<float>::infinity()), INT32_MAX);
  EXPECT_EQ(saturating_i32(-1.9f), -1);
}

}  // namespace
}  // namespace orvik
