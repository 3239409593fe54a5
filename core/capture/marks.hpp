#pragma once
// Numbered badges for set-of-marks prompts: a white-bordered red box with white digits drawn
// at each candidate, on a capture scaled down for the vision model.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/capture/encode.hpp"
#include "core/geometry.hpp"

namespace orvik::capture {

struct Mark {
  uint32_t id = 0;
  int32_t x = 0;  // badge's left edge, pixels of the captured region
  int32_t y = 0;  // badge's top edge
};

inline constexpr int kBadgeHeight = 18;
inline constexpr int kDigitAdvance = 12;

// Paints the badges in order onto the RGBA image (`pixels` holds width * height * 4 bytes);
// badges are kept inside the image where it is large enough and clipped otherwise.
void draw_marks(std::span<uint8_t> pixels, size_t width, size_t height,
                std::span<const Mark> marks);

// Captures the region (the whole screen when absent), scales it so its longer side is at most
// `max_dim` (0: no scaling), draws the marks scaled the same way, and encodes JPEG.
[[nodiscard]] CoreResult<Bytes> capture_marked_jpeg(const std::optional<Rect>& region,
                                                    std::span<const Mark> marks, uint32_t max_dim,
                                                    uint8_t quality);
// The same from an already captured frame.
[[nodiscard]] CoreResult<Bytes> marked_jpeg(Frame frame, std::span<const Mark> marks,
                                            uint32_t max_dim, uint8_t quality);

}  // namespace orvik::capture
