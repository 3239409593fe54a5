#include "ground/cv_detect.hpp"

#include <gtest/gtest.h>

#include <set>

namespace orvik {

void PrintTo(const CvBox& b, std::ostream* os) {
  *os << "{" << b.x1 << "," << b.y1 << "," << b.x2 << "," << b.y2 << " s=" << b.score << "}";
}

namespace {

constexpr size_t kCell = 6;

// A black RGBA frame on which whole grid cells can be filled with a fine checker texture. Each
// filled cell keeps a black one-pixel rim, so no pixel outside the filled cells is an edge.
struct TestFrame {
  uint32_t width, height;
  std::vector<uint8_t> rgba;

  TestFrame(uint32_t w, uint32_t h) : width(w), height(h), rgba(size_t{w} * h * 4, 0) {}

  void fill_cell(size_t cx, size_t cy) {
    for (size_t y = cy * kCell + 1; y + 1 < (cy + 1) * kCell; ++y) {
      for (size_t x = cx * kCell + 1; x + 1 < (cx + 1) * kCell; ++x) {
        const uint8_t v = ((x / 2 + y / 2) % 2) ? 255 : 0;
        uint8_t* p = &rgba[(y * width + x) * 4];
        p[0] = p[1] = p[2] = v;
        p[3] = 255;
      }
    }
  }
  void fill_cells(size_t cx0, size_t cy0, size_t cx1, size_t cy1) {  // inclusive
    for (size_t cy = cy0; cy <= cy1; ++cy) {
      for (size_t cx = cx0; cx <= cx1; ++cx) fill_cell(cx, cy);
    }
  }
  std::vector<CvBox> detect() const {
    return detect_regions(rgba, width, height, CvDetectConfig{});
  }
};

TEST(DetectRegions, UnusableInputYieldsNothing) {
  const TestFrame f(60, 60);
  EXPECT_TRUE(detect_regions(f.rgba, 1, 60, {}).empty());
  EXPECT_TRUE(detect_regions(f.rgba, 60, 1, {}).empty());
  EXPECT_TRUE(detect_regions(std::span(f.rgba).first(f.rgba.size() - 1), 60, 60, {}).empty());
  CvDetectConfig zero;
  zero.cell_size = 0;
  EXPECT_TRUE(detect_regions(f.rgba, 60, 60, zero).empty());
  EXPECT_TRUE(detect_regions(f.rgba, 0xFFFFFFFFu, 0xFFFFFFFFu, {}).empty());
  EXPECT_TRUE(f.detect().empty());  // uniform: no edges at all
}

TEST(DetectRegions, SolidBlockScoresOne) {
  TestFrame f(120, 120);
  f.fill_cells(2, 3, 5, 6);
  EXPECT_EQ(f.detect(), (std::vector<CvBox>{{12, 18, 36, 42, 1.0f}}));
}

TEST(DetectRegions, AreaAndAspectLimits) {
  TestFrame big(60, 60);
  big.fill_cells(0, 0, 8, 8);  // 54x54 of a 60x60 frame: above 60%
  EXPECT_TRUE(big.detect().empty());

  TestFrame small(120, 120);
  small.fill_cells(2, 2, 3, 4);  // 2x3 cells, 216 square pixels
  EXPECT_TRUE(small.detect().empty());

  TestFrame row12(120, 120);
  row12.fill_cells(1, 2, 12, 2);  // 72x6, aspect exactly 12
  EXPECT_EQ(row12.detect(), (std::vector<CvBox>{{6, 12, 78, 18, 1.0f}}));

  TestFrame row13(120, 120);
  row13.fill_cells(1, 2, 13, 2);
  EXPECT_TRUE(row13.detect().empty());
}

TEST(DetectRegions, PartialComponentScoresItsFillRatio) {
  TestFrame f(120, 120);
  f.fill_cells(2, 2, 5, 2);  // an L: four across, three more down the left side
  f.fill_cells(2, 3, 2, 5);
  const auto boxes = f.detect();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], (CvBox{12, 12, 36, 36, 7.0f / 16.0f}));
}

TEST(DetectRegions, KeepsTheBestScoresBeforeSuppression) {
  TestFrame f(216, 216);
  int partial = 0;
  for (size_t by = 0; by < 9; ++by) {
    for (size_t bx = 0; bx < 9; ++bx) {
      f.fill_cells(bx * 4, by * 4, bx * 4 + 2, by * 4 + 2);
      if ((bx + by) % 7 == 0) {  // knock a corner out: 8/9 of the cells
        const size_t cx = bx * 4 + 2, cy = by * 4 + 2;
        for (size_t y = cy * kCell; y < (cy + 1) * kCell; ++y) {
          std::fill_n(&f.rgba[(y * f.width + cx * kCell) * 4], kCell * 4, uint8_t{0});
        }
        ++partial;
      }
    }
  }
  ASSERT_GT(81 - partial, 64);
  const auto boxes = f.detect();
  ASSERT_EQ(boxes.size(), 64u);
  for (const CvBox& b : boxes) EXPECT_EQ(b.score, 1.0f);
}

TEST(DetectRegions, NestedBoxIsSuppressed) {
  TestFrame f(120, 120);
  f.fill_cells(2, 2, 11, 2);  // a one-cell ring of 10x10 cells
  f.fill_cells(2, 11, 11, 11);
  f.fill_cells(2, 3, 2, 10);
  f.fill_cells(11, 3, 11, 10);
  f.fill_cells(5, 5, 7, 7);  // a full block inside it
  EXPECT_EQ(f.detect(), (std::vector<CvBox>{{12, 12, 72, 72, 0.36f}}));
}

TEST(DedupeBoxes, SuppressesNestedAndExcludedBoxes) {
  struct Case {
    const char* name;
    std::vector<CvBox> boxes;
    std::vector<CvBox> exclusions;
    std::vector<CvBox> want;
  };
  const CvBox big{0, 0, 100, 100, 0.1f};
  const CvBox mid{10, 10, 60, 60, 0.5f};
  const CvBox small{20, 20, 30, 30, 0.9f};
  const CvBox zero{5, 5, 5, 50, 1.0f};
  const std::vector<Case> cases = {
      {"empty", {}, {}, {}},
      {"identical boxes both stay", {mid, mid}, {}, {mid, mid}},
      {"three nested keep the largest", {small, mid, big}, {}, {big}},
      {"order kept",
       {small, CvBox{200, 200, 210, 210, 0.f}, big},
       {},
       {CvBox{200, 200, 210, 210, 0.f}, big}},
      // 90 of 100 square pixels inside a larger box: removed; 80 of 100: kept
      {"ninety percent",
       {CvBox{0, 0, 10, 10, 0.f}, CvBox{1, 0, 100, 10, 0.f}},
       {},
       {CvBox{1, 0, 100, 10, 0.f}}},
      {"eighty percent",
       {CvBox{0, 0, 10, 10, 0.f}, CvBox{2, 0, 100, 10, 0.f}},
       {},
       {CvBox{0, 0, 10, 10, 0.f}, CvBox{2, 0, 100, 10, 0.f}}},
      {"zero area never removed nor removes", {zero, big}, {}, {zero, big}},
      {"excluded whatever the score",
       {small, CvBox{300, 300, 400, 400, 1.f}},
       {mid},
       {CvBox{300, 300, 400, 400, 1.f}}},
      {"zero area survives exclusion", {zero}, {big}, {zero}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dedupe_boxes(c.boxes, c.exclusions), c.want) << c.name;
  }
}

}  // namespace
}  // namespace orvik
