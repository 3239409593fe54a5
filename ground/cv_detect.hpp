#pragma once
// Candidate control regions from pixels alone: an edge-density detector over a coarse grid of
// cells, used to top up the set-of-marks candidates when UI Automation yields too few boxes.
// Also the two filters that thin candidate lists.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/simd.hpp"
#include "ground/types.hpp"

namespace orvik {

struct CvDetectConfig {
  size_t cell_size = 6;
  size_t min_edges_per_cell = 2;
  size_t min_area = 256;
  size_t max_results = 64;
  float max_area_frac = 0.6f;
  float max_aspect = 12.0f;
  uint16_t edge_threshold = 40;
};

// `rgba` holds four bytes a pixel, red first, rows top-down without padding. Boxes come best
// score first, at most `max_results` of them; an unusable frame yields none.
std::vector<CvBox> detect_regions(std::span<const uint8_t> rgba, uint32_t width, uint32_t height,
                                  const CvDetectConfig& config);
// The same with the pixel passes forced to one instruction set (the results never differ).
std::vector<CvBox> detect_regions(std::span<const uint8_t> rgba, uint32_t width, uint32_t height,
                                  const CvDetectConfig& config, SimdLevel level);

// Drops candidates that an exclusion box covers by 90% or more, then every box that lies 90%
// or more inside a strictly larger box of the list. Survivors keep their input order.
std::vector<CvBox> dedupe_boxes(std::vector<CvBox> boxes, std::span<const CvBox> exclusions);
std::vector<CvBox> drop_excluded(std::vector<CvBox> boxes, std::span<const CvBox> exclusions);

}  // namespace orvik
