#pragma once
// The per-pixel passes of the region detector: luminance, and edge pixels counted per
// column. Each has a portable form and an SSE2 form with identical results.
#include <cstddef>
#include <cstdint>

#include "core/simd.hpp"

namespace orvik::cv {

// luma[i] = (77 R + 150 G + 29 B) >> 8 of the i-th of `count` RGBA pixels.
void luma_row(const uint8_t* rgba, uint8_t* luma, size_t count,
              SimdLevel level = best_simd_level());

// For 1 <= x <= width - 2, adds 1 to counts[x] when the pixel of row `mid` is an edge:
// |mid[x+1] - mid[x-1]| + |down[x] - up[x]| >= threshold. Other counts stay as they are.
void count_edges(const uint8_t* up, const uint8_t* mid, const uint8_t* down, size_t width,
                 uint16_t threshold, uint16_t* counts, SimdLevel level = best_simd_level());

}  // namespace orvik::cv
