/*
 * Gives display names for dispatch modes and grounding sources, sums grounding statistics, and
 * converts floating values to pixel coordinates, saturating instead of overflowing.
 */
#include "ground/types.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvik {

std::string_view dispatch_mode_name(DispatchMode mode) {
  switch (mode) {
    case DispatchMode::Instant: return "Instant";
    case DispatchMode::Deliberate: return "Deliberate";
    case DispatchMode::InstantOnly: return "InstantOnly";
  }
  // Reached only for a value outside the enumerators, such as one cast from a stray byte.
  return "Instant";
}

std::string_view ground_source_text(GroundSource source) {
  switch (source) {
    case GroundSource::Cache: return "cache";
    case GroundSource::Uia: return "uia";
    case GroundSource::Ocr: return "ocr";
    case GroundSource::Yolo: return "yolo";
    case GroundSource::Cv: return "cv";
    case GroundSource::Vlm: return "vlm";
  }
  return "cache";
}

void GroundStats::merge(const GroundStats& other) {
  for (const auto& [name, stat] : other.tiers) {
    // operator[] adds a zeroed entry for a tier not yet seen, so the merged map covers both tier
    // sets.
    TierStat& mine = tiers[name];
    mine.calls += stat.calls;
    mine.hits += stat.hits;
    mine.total_us += stat.total_us;
  }
  grounds += other.grounds;
  hits += other.hits;
  misses += other.misses;
}

int32_t saturating_i32(double v) {
  if (std::isnan(v)) return 0;
  // The bounds are 2^31 exactly, and -2^31 itself is INT32_MIN. The cast truncates toward zero, so
  // -1.9 gives -1.
  if (v >= 2147483648.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int32_t saturating_i32(float v) {
  return saturating_i32(static_cast<double>(v));
}

int32_t normalized_to_pixel(uint16_t v, uint32_t dim) {
  if (dim == 0) return 0;
  // 500 of 1024 gives 512, and 1 of 500 gives 0.5, rounded to 1. 1000 of 1024 gives 1024, which
  // the clamp lowers to 1023.
  const float f = std::round(static_cast<float>(dim) * static_cast<float>(v) / 1000.0f);
  const int64_t px = saturating_i32(f);
  const int64_t hi = static_cast<int64_t>(dim) - 1;
  return static_cast<int32_t>(std::clamp<int64_t>(px, 0, std::min<int64_t>(hi, INT32_MAX)));
}

}  // namespace orvik
