#pragma once
// PNG and JPEG encoding of RGBA frames, and the triangle-filter scaling that precedes it.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/capture/frame.hpp"
#include "core/error.hpp"

namespace orvik::capture {

using Bytes = std::vector<uint8_t>;

struct ImageSize {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// round(value) with halves away from zero, saturated to [0, UINT32_MAX]; NaN gives 0.
uint32_t round_to_u32(float value);
// round(value) with halves away from zero, saturated to the int32 range; NaN gives 0.
int32_t round_to_i32(float value);

// The size after scaling each side by `scale` (32-bit float products, rounded, at least 1).
ImageSize scaled_size(size_t width, size_t height, float scale);

// Separable resize with a triangle (linear) filter whose support widens with the
// reduction, so a downscale averages every source pixel. `rgba` must hold the whole image.
std::vector<uint8_t> resize_triangle(std::span<const uint8_t> rgba, size_t width, size_t height,
                                     uint32_t new_width, uint32_t new_height);

// Fail with "RgbaImage from_raw" (code 0) when `rgba` holds fewer than width * height * 4
// bytes; "PNG encode" / "JPEG encode" when the encoder fails (e.g. an empty image).
[[nodiscard]] CoreResult<Bytes> encode_png(std::span<const uint8_t> rgba, size_t width,
                                           size_t height);
// 8-bit RGB (alpha dropped) at `quality` (values outside 1..100 are clamped into it).
[[nodiscard]] CoreResult<Bytes> encode_jpeg(std::span<const uint8_t> rgba, size_t width,
                                            size_t height, uint8_t quality);
// Scales down so the longer side becomes `max_dim` when that is smaller, then JPEG at
// `jpeg_quality` when given, PNG otherwise.
[[nodiscard]] CoreResult<Bytes> encode_frame(Frame frame, std::optional<uint32_t> max_dim,
                                             std::optional<uint8_t> jpeg_quality);

}  // namespace orvik::capture
