#pragma once
// Shared records of the grounding cascade: dispatch modes, hits and their sources, the
// session's grounding statistics, candidate boxes, and the numeric conversions that must
// saturate rather than overflow.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/geometry.hpp"

namespace orvik {

// Instant: the local tiers, then the vision tier when they all miss. Deliberate: every tier
// in one pass. InstantOnly: never the vision tier.
enum class DispatchMode : uint8_t { Instant = 0, Deliberate = 1, InstantOnly = 2 };

// "Instant", "Deliberate", "InstantOnly".
std::string_view dispatch_mode_name(DispatchMode mode);

enum class GroundSource : uint8_t { Cache = 0, Uia = 1, Ocr = 2, Yolo = 3, Cv = 4, Vlm = 5 };

// "cache", "uia", "ocr", "yolo", "cv", "vlm".
std::string_view ground_source_text(GroundSource source);

struct GroundHit {
  std::optional<std::string> name;  // absent for coordinate, OCR and vision hits
  Rect rect;
  Point center;
  float confidence = 0.0f;
  GroundSource source = GroundSource::Cache;
  friend bool operator==(const GroundHit&, const GroundHit&) = default;
};

// One tier's share of a session's groundings.
struct TierStat {
  uint64_t calls = 0;
  uint64_t hits = 0;
  uint64_t total_us = 0;
  friend bool operator==(const TierStat&, const TierStat&) = default;
};

// The session's grounding statistics; only the ground operation updates them.
struct GroundStats {
  std::unordered_map<std::string, TierStat> tiers;  // by tier name
  uint64_t grounds = 0;
  uint64_t hits = 0;
  uint64_t misses = 0;

  // Adds another run's figures to these.
  void merge(const GroundStats& other);
};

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

}  // namespace orvik
