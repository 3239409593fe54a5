#pragma once
// A captured image and the BGRA-to-RGBA conversion every capture path ends with.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/error.hpp"

namespace orvik::capture {

// RGBA pixels, rows top-down and contiguous; rgba.size() == width * height * 4.
struct Frame {
  std::vector<uint8_t> rgba;
  size_t width = 0;
  size_t height = 0;
  friend bool operator==(const Frame&, const Frame&) = default;
};

// width * height * 4, or nothing when that does not fit in size_t.
std::optional<size_t> rgba_size(size_t width, size_t height);

// Converts 32-bit BGRA rows (`stride` bytes apart) into tight RGBA with alpha 255. Fails
// (context "bgra_to_rgba: source too short", code 0) when the source does not hold every
// addressed byte, so a short buffer from a backend is an error rather than an overread.
[[nodiscard]] CoreResult<std::vector<uint8_t>> bgra_to_rgba(std::span<const uint8_t> source,
                                                            size_t width, size_t height,
                                                            size_t stride);

}  // namespace orvik::capture
