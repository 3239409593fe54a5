#pragma once
// Shared records of the grounding cascade: candidate boxes, and the numeric
// conversions that must saturate rather than overflow.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/geometry.hpp"

namespace orvik {

// A candidate region of the region detector, in pixels of the analysed frame.
struct CvBox {
  int32_t x1 = 0;
  int32_t y1 = 0;
  int32_t x2 = 0;  // exclusive
  int32_t y2 = 0;  // exclusive
  float score = 0.0f;
  friend bool operator==(const CvBox&, const CvBox&) = default;
};

// float -> int32 the way Rust's `as` does it: NaN is 0, out-of-range values saturate.
int32_t saturating_i32(float v);
int32_t saturating_i32(double v);

// A coordinate in thousandths (the caller clamps it to 0..1000) to a pixel of a dimension:
// round(dim * v / 1000) in 32-bit floats, halves away from zero, clamped to 0..dim-1.
int32_t normalized_to_pixel(uint16_t v, uint32_t dim);

// Where a hit came from; the order is the value.
enum class GroundSource : uint8_t { Cache, Uia, Ocr, Yolo, Cv, Vlm };
// "cache", "uia", "ocr", "yolo", "cv", "vlm".
std::string_view ground_source_text(GroundSource source);

enum class DispatchMode : uint8_t { Instant, Deliberate, InstantOnly };
// "Instant", "Deliberate", "InstantOnly".
std::string_view dispatch_mode_name(DispatchMode mode);

struct GroundHit {
  std::optional<std::string> name;
  Rect rect;
  Point center;
  float confidence = 0.0f;
  GroundSource source = GroundSource::Cache;
};

}  // namespace orvik
