#include "ground/cv_detect.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <tuple>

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

// A black frame with single pixels or regions painted in any colour, and a detector whose
// filters let a single cell through.
struct PaintFrame {
  uint32_t width, height;
  std::vector<uint8_t> rgba;

  PaintFrame(uint32_t w, uint32_t h) : width(w), height(h), rgba(size_t{w} * h * 4, 0) {}
  void paint(size_t x0, size_t y0, size_t x1, size_t y1, std::array<uint8_t, 3> rgb) {
    for (size_t y = y0; y < y1; ++y) {
      for (size_t x = x0; x < x1; ++x)
        std::copy(rgb.begin(), rgb.end(), &rgba[(y * width + x) * 4]);
    }
  }
  std::vector<CvBox> detect(size_t min_edges, uint16_t threshold = 40) const {
    const CvDetectConfig permissive{kCell, min_edges, 0, 64, 0.6f, 12.0f, threshold};
    return detect_regions(rgba, width, height, permissive);
  }
};

TEST(DetectRegions, LuminanceWeightsAndEdgeThresholdOnColours) {
  // A coloured quadrant from (15, 15) on: its two borders give |gx| + |gy| = Y, and only its
  // corner pixel gives 2Y, with Y = (77 R + 150 G + 29 B) >> 8.
  const struct {
    std::array<uint8_t, 3> rgb;
    uint16_t luma;
  } colours[] = {{{255, 0, 0}, 76}, {{0, 255, 0}, 149}, {{0, 0, 255}, 28}, {{200, 100, 50}, 124}};
  const CvBox borders{12, 12, 30, 30, 5.0f / 9.0f};
  const CvBox corner{12, 12, 18, 18, 1.0f};
  for (const auto& c : colours) {
    SCOPED_TRACE(c.luma);
    PaintFrame f(30, 30);
    f.paint(15, 15, 30, 30, c.rgb);
    EXPECT_EQ(f.detect(1, c.luma), std::vector<CvBox>{borders});
    EXPECT_EQ(f.detect(1, c.luma + 1), std::vector<CvBox>{corner});
    EXPECT_EQ(f.detect(1, 2 * c.luma), std::vector<CvBox>{corner});
    EXPECT_TRUE(f.detect(1, 2 * c.luma + 1).empty());
  }
}

TEST(DetectRegions, OutermostPixelRingIsNeverAnEdge) {
  // One white pixel on each side of the ring: only its interior neighbour is an edge, one per
  // cell. Counting the ring would add the two ring pixels beside it.
  PaintFrame f(24, 24);
  const uint8_t w = 255;
  f.paint(0, 9, 1, 10, {w, w, w});     // left: edge at (1, 9), cell (0, 1)
  f.paint(15, 0, 16, 1, {w, w, w});    // top: edge at (15, 1), cell (2, 0)
  f.paint(23, 14, 24, 15, {w, w, w});  // right: edge at (22, 14), cell (3, 2)
  f.paint(8, 23, 9, 24, {w, w, w});    // bottom: edge at (8, 22), cell (1, 3)
  std::vector<CvBox> boxes = f.detect(1);
  std::sort(boxes.begin(), boxes.end(), [](const CvBox& a, const CvBox& b) {
    return std::tie(a.y1, a.x1) < std::tie(b.y1, b.x1);
  });
  EXPECT_EQ(boxes, (std::vector<CvBox>{{12, 0, 18, 6, 1.0f},
                                       {0, 6, 6, 12, 1.0f},
                                       {18, 12, 24, 18, 1.0f},
                                       {6, 18, 12, 24, 1.0f}}));
  EXPECT_TRUE(f.detect(2).empty());
}

TEST(DetectRegions, LastCellColumnAndRowMayBeNarrower) {
  // 20 pixels make three full cells and one of two pixels. A white last column makes the
  // pixels of column 18 edges, down to row 18 in the narrow last row.
  PaintFrame f(20, 20);
  f.paint(19, 0, 20, 20, {255, 255, 255});
  EXPECT_EQ(f.detect(1), (std::vector<CvBox>{{18, 0, 20, 20, 1.0f}}));
  PaintFrame g(20, 20);
  g.paint(0, 19, 20, 20, {255, 255, 255});
  EXPECT_EQ(g.detect(1), (std::vector<CvBox>{{0, 18, 20, 20, 1.0f}}));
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
