#pragma once
// Baseline JPEG (sequential DCT, 8-bit, the standard Huffman tables) of RGBA images, as JFIF.
#include <cstdint>
#include <span>
#include <vector>

#include "core/simd.hpp"

namespace orvik::capture {

enum class ChromaSubsampling : uint8_t {
  none,  // 4:4:4
  half,  // 4:2:0: each chroma sample is the average of a 2x2 square of pixels
};

// Full chroma only where the quality asks for fine colour detail.
constexpr ChromaSubsampling subsampling_for_quality(int quality) {
  return quality <= 90 ? ChromaSubsampling::half : ChromaSubsampling::none;
}

// `rgba` must hold width * height pixels, 1 <= width, height <= 65535; alpha is ignored.
// `quality` is clamped to 1..100 and scales the standard quantisation tables.
std::vector<uint8_t> encode_baseline_jpeg(std::span<const uint8_t> rgba, uint32_t width,
                                          uint32_t height, int quality,
                                          ChromaSubsampling subsampling,
                                          SimdLevel level = best_simd_level());

}  // namespace orvik::capture
