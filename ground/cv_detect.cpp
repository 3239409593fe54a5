/*
 * Finds rectangles of edge-dense content in a packed RGBA frame. The frame is turned into luma,
 * and edge pixels are counted per square cell. Cells with enough edges are joined with their right
 * and lower neighbours through union-find. Each component's pixel bounding box is filtered by
 * area, frame fraction and aspect, then scored by how much of its cell range is active. The boxes
 * are sorted by score and capped, and those lying mostly inside a larger box are dropped;
 * drop_excluded does the same against caller-given boxes.
 */
#include "ground/cv_detect.hpp"

#include <algorithm>
#include <limits>

#include "ground/cv_kernels.hpp"

namespace orvik {
namespace {

// Negative extents count as zero. The product is taken in 64 bits, so a 70000 by 70000 box, 4.9e9,
// does not overflow.
int64_t area(const CvBox& b) {
  return std::max<int64_t>(int64_t{b.x2} - b.x1, 0) * std::max<int64_t>(int64_t{b.y2} - b.y1, 0);
}

int64_t intersection(const CvBox& a, const CvBox& b) {
  const int64_t w = int64_t{std::min(a.x2, b.x2)} - std::max(a.x1, b.x1);
  const int64_t h = int64_t{std::min(a.y2, b.y2)} - std::max(a.y1, b.y1);
  return std::max<int64_t>(w, 0) * std::max<int64_t>(h, 0);
}

// Whether a lies at least 90% inside b.
bool covered_by(const CvBox& a, int64_t a_area, const CvBox& b) {
  // a_area must be nonzero, and callers skip zero-area boxes first. For example, a=(0,0,10,10) and
  // b=(1,0,11,10) overlap by 90 of 100, so a is covered.
  return static_cast<float>(intersection(a, b)) / static_cast<float>(a_area) >= 0.9f;
}

uint64_t saturating_mul(uint64_t a, uint64_t b) {
  uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<uint64_t>::max() : out;
}

int32_t clamp_i32(uint64_t v) {
  return static_cast<int32_t>(std::min<uint64_t>(v, std::numeric_limits<int32_t>::max()));
}

// Path halving: each step points a cell at its grandparent, flattening the tree as it climbs.
size_t find_root(std::vector<uint32_t>& parent, size_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// The smaller root always becomes the parent. Since every cell starts as its own root, each
// component's root is its smallest cell index.
void join(std::vector<uint32_t>& parent, size_t a, size_t b) {
  const size_t ra = find_root(parent, a);
  const size_t rb = find_root(parent, b);
  if (ra == rb) return;
  if (ra < rb) {
    parent[rb] = static_cast<uint32_t>(ra);
  } else {
    parent[ra] = static_cast<uint32_t>(rb);
  }
}

// Holds the inclusive column and row range of a component's cells and its count of active cells.
struct Component {
  size_t min_col = std::numeric_limits<size_t>::max();
  size_t max_col = 0;
  size_t min_row = std::numeric_limits<size_t>::max();
  size_t max_row = 0;
  size_t count = 0;
};

}  // namespace

// Zero-area boxes are never dropped. A box at least 90% inside any exclusion is removed, and the
// survivors keep their order.
std::vector<CvBox> drop_excluded(std::vector<CvBox> boxes, std::span<const CvBox> exclusions) {
  if (exclusions.empty()) return boxes;
  std::erase_if(boxes, [&](const CvBox& c) {
    const int64_t a = area(c);
    if (a == 0) return false;
    return std::any_of(exclusions.begin(), exclusions.end(),
                       [&](const CvBox& x) { return covered_by(c, a, x); });
  });
  return boxes;
}

// Drops a box lying at least 90% inside a strictly larger one. Every test is made against the full
// list, so a dropped box can still drop others, and equal-area near duplicates are both kept.
std::vector<CvBox> dedupe_boxes(std::vector<CvBox> boxes, std::span<const CvBox> exclusions) {
  boxes = drop_excluded(std::move(boxes), exclusions);
  std::vector<int64_t> areas(boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) areas[i] = area(boxes[i]);
  std::vector<bool> keep(boxes.size(), true);
  for (size_t a = 0; a < boxes.size(); ++a) {
    if (areas[a] == 0) continue;
    for (size_t b = 0; b < boxes.size() && keep[a]; ++b) {
      if (b != a && areas[b] > areas[a] && covered_by(boxes[a], areas[a], boxes[b]))
        keep[a] = false;
    }
  }
  std::vector<CvBox> out;
  out.reserve(boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (keep[i]) out.push_back(boxes[i]);
  }
  return out;
}

std::vector<CvBox> detect_regions(std::span<const uint8_t> rgba, uint32_t width, uint32_t height,
                                  const CvDetectConfig& config) {
  return detect_regions(rgba, width, height, config, best_simd_level());
}

std::vector<CvBox> detect_regions(std::span<const uint8_t> rgba, uint32_t width, uint32_t height,
                                  const CvDetectConfig& config, SimdLevel level) {
  const size_t cs = config.cell_size;
  const uint64_t pixels = uint64_t{width} * height;
  // Rejects frames under two pixels on a side, a zero cell size, or a buffer shorter than width
  // times height times 4. The pixel count is 64-bit, and dividing the size by 4 avoids a second
  // product.
  if (width <= 1 || height <= 1 || cs == 0 || pixels > rgba.size() / 4) return {};
  const size_t w = width;
  const size_t h = height;

  std::vector<uint8_t> luma(w * h);
  // Rows are read with a stride of exactly 4 bytes per pixel, with no padding between rows.
  for (size_t y = 0; y < h; ++y) cv::luma_row(rgba.data() + y * w * 4, &luma[y * w], w, level);

  // Edge pixels are counted per column over the rows of one row of cells, then the columns
  // are added up per cell; the outermost ring is never an edge.
  const size_t cols = w / cs + (w % cs != 0);
  // Rounds up to whole cells. For example, h=100 with cs=32 gives 4 rows, the last only 4 pixels
  // tall.
  const size_t rows = h / cs + (h % cs != 0);
  std::vector<uint32_t> edges(cols * rows, 0);
  std::vector<uint16_t> column(w, 0);
  const auto flush = [&](size_t cy) {
    uint32_t* cell_row = &edges[cy * cols];
    for (size_t cx = 0; cx < cols; ++cx) {
      uint32_t n = 0;
      for (size_t x = cx * cs; x < std::min(w, (cx + 1) * cs); ++x) n += column[x];
      cell_row[cx] += n;
    }
    std::fill(column.begin(), column.end(), uint16_t{0});
  };
  for (size_t cy = 0; cy < rows; ++cy) {
    // Keeping y between 1 and h-2 lets the three-row kernel read above and below. With cs=32 and
    // h=100, cell row 0 covers y 1 to 31 and row 3 covers 96 to 98.
    const size_t y0 = std::max<size_t>(cy * cs, 1);
    const size_t y1 = std::min(h - 1, (cy + 1) * cs);
    size_t counted = 0;  // rows in `column` since the last flush, which 16 bits must hold
    for (size_t y = y0; y < y1; ++y) {
      cv::count_edges(&luma[(y - 1) * w], &luma[y * w], &luma[(y + 1) * w], w,
                      config.edge_threshold, column.data(), level);
      // Flushing after 65535 rows keeps the 16-bit counters within range. flush adds into the cell
      // row, so splitting a cell row over several flushes gives the same total.
      if (++counted == 65535) {
        flush(cy);
        counted = 0;
      }
    }
    if (counted != 0) flush(cy);
  }

  const size_t cells = cols * rows;
  std::vector<uint8_t> active(cells);
  for (size_t i = 0; i < cells; ++i) active[i] = edges[i] >= config.min_edges_per_cell;

  std::vector<uint32_t> parent(cells);
  for (size_t i = 0; i < cells; ++i) parent[i] = static_cast<uint32_t>(i);
  // Only the right and lower neighbours are joined, so cells touching only diagonally stay apart.
  for (size_t cy = 0; cy < rows; ++cy) {
    for (size_t cx = 0; cx < cols; ++cx) {
      const size_t i = cy * cols + cx;
      if (!active[i]) continue;
      if (cx + 1 < cols && active[i + 1]) join(parent, i, i + 1);
      if (cy + 1 < rows && active[i + cols]) join(parent, i, i + cols);
    }
  }

  // Indexed by root (a component's smallest cell), so components come in a fixed order.
  std::vector<int32_t> slot(cells, -1);
  std::vector<Component> components;
  for (size_t cy = 0; cy < rows; ++cy) {
    for (size_t cx = 0; cx < cols; ++cx) {
      const size_t i = cy * cols + cx;
      if (!active[i]) continue;
      // Roots are smallest indices and the scan runs in row-major order, so components are
      // numbered by their first cell.
      const size_t root = find_root(parent, i);
      if (slot[root] < 0) {
        slot[root] = static_cast<int32_t>(components.size());
        components.emplace_back();
      }
      Component& c = components[static_cast<size_t>(slot[root])];
      c.min_col = std::min(c.min_col, cx);
      c.max_col = std::max(c.max_col, cx);
      c.min_row = std::min(c.min_row, cy);
      c.max_row = std::max(c.max_row, cy);
      ++c.count;
    }
  }

  const float frame_area = static_cast<float>(w * h);
  std::vector<CvBox> boxes;
  for (const Component& c : components) {
    // Turns the cell range into pixels, saturating on overflow. The far edges are clipped to the
    // frame because the last cell may be partial: with cs=32, w=100 and columns 2 to 3, the box
    // spans x from 64 to min(100,128)=100.
    const uint64_t x1 = saturating_mul(c.min_col, cs);
    const uint64_t y1 = saturating_mul(c.min_row, cs);
    const uint64_t x2 = std::min<uint64_t>(w, saturating_mul(c.max_col + 1, cs));
    const uint64_t y2 = std::min<uint64_t>(h, saturating_mul(c.max_row + 1, cs));
    const uint64_t bw = x2 > x1 ? x2 - x1 : 0;
    const uint64_t bh = y2 > y1 ? y2 - y1 : 0;
    const uint64_t box_area = bw * bh;  // both at most 2^32
    if (box_area < config.min_area) continue;
    if (static_cast<float>(box_area) > frame_area * config.max_area_frac) continue;
    const float fw = static_cast<float>(bw);
    const float fh = static_cast<float>(bh);
    // The long side over the short side, so always at least 1. A 200 by 20 box gives 10.
    const float aspect = std::max(fw / std::max(fh, 1.0f), fh / std::max(fw, 1.0f));
    if (aspect > config.max_aspect) continue;
    // The fraction of the bounding cell range that is active, clamped to 0.05 to 1. Six active
    // cells in a 2 by 4 range give 0.75.
    const size_t span_cells = (c.max_col - c.min_col + 1) * (c.max_row - c.min_row + 1);
    const float score = std::clamp(
        static_cast<float>(c.count) / static_cast<float>(std::max<size_t>(span_cells, 1)), 0.05f,
        1.0f);
    boxes.push_back({clamp_i32(x1), clamp_i32(y1), clamp_i32(x2), clamp_i32(y2), score});
  }
  // The sort is stable, so boxes with equal scores keep their component order.
  std::stable_sort(boxes.begin(), boxes.end(),
                   [](const CvBox& a, const CvBox& b) { return a.score > b.score; });
  if (boxes.size() > config.max_results) boxes.resize(config.max_results);
  // Deduping after the cap can leave fewer than max_results boxes.
  return dedupe_boxes(std::move(boxes), {});
}

}  // namespace orvik
