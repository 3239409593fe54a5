/*
 * Converts strided BGRA pixel rows into a tightly packed RGBA buffer. rgba_size gives the output
 * byte count, or nothing when it would overflow. bgra_to_rgba checks that size and the source
 * length before it reads anything.
 */
#include "core/capture/frame.hpp"

#include <limits>
#include <optional>

namespace orvik::capture {

std::optional<size_t> rgba_size(size_t width, size_t height) {
  constexpr size_t max = std::numeric_limits<size_t>::max();
  if (width != 0 && height > max / 4 / width) return std::nullopt;
  return width * height * 4;
}

CoreResult<std::vector<uint8_t>> bgra_to_rgba(std::span<const uint8_t> source, size_t width,
                                              size_t height, size_t stride) {
  const std::optional<size_t> out_size = rgba_size(width, height);
  // The last row needs only width * 4 bytes, not a whole stride.
  bool fits = out_size.has_value();
  if (fits && width != 0 && height != 0) {
    const size_t row = width * 4;
    // The source must hold height - 1 strides plus one full row. For example, width 2, height 3
    // and stride 12 need 2 * 12 + 8 = 32 bytes. A stride of 0 reads the same row every time, so
    // only one row is needed.
    fits = source.size() >= row &&
           (height - 1) <= (stride == 0 ? height : (source.size() - row) / stride);
  }
  if (!fits) return Err(CoreError::win32(0, "bgra_to_rgba: source too short"));
  std::vector<uint8_t> out(*out_size);
  uint8_t* dst = out.data();
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* src = source.data() + y * stride;
    for (size_t x = 0; x < width; ++x, src += 4, dst += 4) {
      // Swaps blue and red, and forces alpha to 255.
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      dst[3] = 255;
    }
  }
  return out;
}

}  // namespace orvik::capture
