/*
 * Checks that the portable and SSE2 paths give the same results. Luma is compared with the integer
 * formula, edge counts with a direct scalar reference across widths and thresholds on both sides
 * of the byte limit, and whole detector output across random frames and configurations. Fixed
 * seeds make any failure repeat.
 */
#include "ground/cv_kernels.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "ground/cv_detect.hpp"

namespace orvik {
namespace {

// Both levels are asked for everywhere. Where SSE2 is not compiled in, the kernels fall back to
// portable, so the comparisons still run.
constexpr SimdLevel kLevels[] = {SimdLevel::portable, SimdLevel::sse2};

TEST(CvKernels, LumaIsTheIntegerFormulaOnEveryPath) {
  std::mt19937 rng(1);
  // 15, 16, 17 and 33 sit around the 16-pixel block boundaries, and 0 checks empty input.
  for (size_t count : {0u, 1u, 15u, 16u, 17u, 33u, 1920u}) {
    std::vector<uint8_t> rgba(count * 4);
    for (uint8_t& b : rgba) b = static_cast<uint8_t>(rng());
    // A white first pixel gives the largest sum, 65280 >> 8 = 255, which tests the top of the pack
    // range.
    if (count > 0) std::fill_n(rgba.begin(), 4, uint8_t{255});  // the top of the range
    for (SimdLevel level : kLevels) {
      std::vector<uint8_t> luma(count, 7);
      cv::luma_row(rgba.data(), luma.data(), count, level);
      for (size_t i = 0; i < count; ++i) {
        const uint32_t y =
            (77u * rgba[4 * i] + 150u * rgba[4 * i + 1] + 29u * rgba[4 * i + 2]) >> 8;
        ASSERT_EQ(luma[i], y) << "pixel " << i << " of " << count;
      }
    }
  }
}

TEST(CvKernels, EdgeCountsAgreeAcrossPathsAndThresholds) {
  std::mt19937 rng(2);
  for (size_t width : {1u, 2u, 3u, 17u, 18u, 19u, 50u, 1921u}) {
    // 255 and 256 straddle the SSE2 limit. 510 is the largest possible gradient, so 511 and 65535
    // never count an edge.
    for (uint16_t threshold : {0, 1, 40, 255, 256, 300, 510, 511, 65535}) {
      std::vector<uint8_t> rows(width * 3);
      for (uint8_t& b : rows) b = static_cast<uint8_t>(rng() % 3 == 0 ? rng() : 128);
      // Starting at 5 checks that counts are added to, not overwritten, and that columns 0 and
      // width - 1 stay at 5.
      std::vector<uint16_t> expected(width, 5);
      for (size_t x = 1; x + 1 < width; ++x) {
        const int gx = std::abs(int{rows[width + x + 1]} - int{rows[width + x - 1]});
        const int gy = std::abs(int{rows[2 * width + x]} - int{rows[x]});
        expected[x] = static_cast<uint16_t>(5 + (gx + gy >= threshold));
      }
      for (SimdLevel level : kLevels) {
        std::vector<uint16_t> counts(width, 5);
        cv::count_edges(rows.data(), rows.data() + width, rows.data() + 2 * width, width, threshold,
                        counts.data(), level);
        ASSERT_EQ(counts, expected) << "width " << width << " threshold " << threshold;
      }
    }
  }
}

TEST(CvKernels, DetectorGivesTheSameBoxesOnEveryPath) {
  std::mt19937 rng(3);
  for (int round = 0; round < 60; ++round) {
    const uint32_t w = 2 + rng() % 200, h = 2 + rng() % 120;
    std::vector<uint8_t> rgba(size_t{w} * h * 4);
    // Noise, stripes, or sparse dots: many, few or no edges.
    const int kind = round % 3;
    for (size_t i = 0; i < rgba.size(); ++i) {
      rgba[i] = static_cast<uint8_t>(kind == 0   ? rng()
                                     : kind == 1 ? (i / 28) % 2 * 200
                                                 : (rng() % 16 == 0) * 255);
    }
    CvDetectConfig config;
    config.cell_size = 1 + rng() % 10;
    config.min_edges_per_cell = rng() % 4;
    config.min_area = rng() % 300;
    // One round in four uses a threshold above 255, which forces the portable loop inside the SSE2
    // level.
    config.edge_threshold = static_cast<uint16_t>(round % 4 == 0 ? 256 + rng() % 300 : rng() % 256);
    const std::vector<CvBox> portable = detect_regions(rgba, w, h, config, SimdLevel::portable);
    const std::vector<CvBox> sse2 = detect_regions(rgba, w, h, config, SimdLevel::sse2);
    EXPECT_TRUE(portable == sse2) << "round " << round;
  }
}

}  // namespace
}  // namespace orvik
