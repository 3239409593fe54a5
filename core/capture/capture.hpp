#pragma once
// The capture entry points the rest of the program calls. Whole-screen captures hold the
// process-wide duplication lock until their encoding is done; region captures use GDI only
// and take no lock.
#include <cstdint>
#include <optional>

#include "core/capture/encode.hpp"
#include "core/capture/frame.hpp"
#include "core/geometry.hpp"

namespace orvik::capture {

struct CaptureOptions {
  std::optional<Rect> rect;             // absent: the whole screen
  std::optional<uint32_t> max_dim;      // scale down so the longer side fits
  std::optional<uint8_t> jpeg_quality;  // absent: PNG
};

[[nodiscard]] CoreResult<Bytes> capture_screen_png();
[[nodiscard]] CoreResult<Bytes> capture_encoded(const CaptureOptions& options);
[[nodiscard]] CoreResult<Frame> capture_frame();
[[nodiscard]] CoreResult<Frame> capture_region(const std::optional<Rect>& region);

}  // namespace orvik::capture
