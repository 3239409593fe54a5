#pragma once
// PNG files of 8-bit RGBA images (colour type 6, no interlace): every row filtered, the
// filtered rows in one zlib stream.
#include <cstdint>
#include <span>
#include <vector>

#include "core/simd.hpp"

namespace orvik::capture {

// `rgba` holds width * height pixels, 1 <= width, height <= 2^31 - 1.
std::vector<uint8_t> encode_rgba_png(std::span<const uint8_t> rgba, uint32_t width, uint32_t height,
                                     SimdLevel level = best_simd_level());

}  // namespace orvik::capture
