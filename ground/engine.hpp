#pragma once
// The grounding engine: asks its tiers one after another (cache, UI Automation, OCR, vision
// model), keeps the first hit whose confidence reaches the threshold, and decides by the
// dispatch mode when the vision tier may run. The target type belongs to the session; the
// engine only passes it to the tiers, so it is a parameter here.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "ground/types.hpp"

namespace orvik {

inline constexpr char kEngineLogTarget[] = "orvik_ground::engine";
inline constexpr float kGroundThreshold = 0.5f;

// What one tier reports for one target.
class TierResult {
 public:
  enum class Kind : uint8_t { Hit, Miss, Skip };

  static TierResult hit(GroundHit hit) { return TierResult(Kind::Hit, std::move(hit)); }
  static TierResult miss() { return TierResult(Kind::Miss, std::nullopt); }
  static TierResult skip() { return TierResult(Kind::Skip, std::nullopt); }

  Kind kind() const { return kind_; }
  bool is_hit() const { return kind_ == Kind::Hit; }
  // Only for a hit.
  const GroundHit& ground_hit() const& { return *hit_; }
  GroundHit&& ground_hit() && { return std::move(*hit_); }

 private:
  TierResult(Kind kind, std::optional<GroundHit> hit) : kind_(kind), hit_(std::move(hit)) {}
  Kind kind_;
  std::optional<GroundHit> hit_;
};

// One grounding tier. It holds only references to what the session owns; the target is read
// during locate and not retained.
template <class Target>
class Tier {
 public:
  virtual ~Tier() = default;
  virtual GroundSource source() const = 0;
  virtual TierResult locate(const Target& target) = 0;
};

// A NaN confidence never reaches the threshold.
inline bool reaches_threshold(float confidence, float threshold) {
  return !std::isnan(confidence) && confidence >= threshold;
}

void log_escalation(std::string_view target_debug);

template <class Target>
class GroundingEngine {
 public:
  using TierList = std::vector<std::unique_ptr<Tier<Target>>>;

  explicit GroundingEngine(TierList tiers, Clock& clock = system_clock())
      : tiers_(std::move(tiers)), clock_(clock) {}

  float threshold() const { return threshold_; }
  const GroundStats& stats() const { return stats_; }

  // A hit or a miss, never a skip. `target_debug` is the target's debug text for the log.
  TierResult locate(const Target& target, DispatchMode mode, std::string_view target_debug) {
    ++stats_.grounds;
    const bool vision_in_first_pass = mode == DispatchMode::Deliberate;
    if (std::optional<GroundHit> hit = pass(target, [&](GroundSource s) {
          return s != GroundSource::Vlm || vision_in_first_pass;
        })) {
      return TierResult::hit(std::move(*hit));
    }
    if (mode == DispatchMode::Instant) {
      log_escalation(target_debug);
      if (std::optional<GroundHit> hit =
              pass(target, [](GroundSource s) { return s == GroundSource::Vlm; })) {
        return TierResult::hit(std::move(*hit));
      }
    }
    ++stats_.misses;
    return TierResult::miss();
  }

 private:
  template <class Admit>
  std::optional<GroundHit> pass(const Target& target, Admit admit) {
    for (const std::unique_ptr<Tier<Target>>& tier : tiers_) {
      const GroundSource source = tier->source();
      if (!admit(source)) continue;
      TierStat& stat = stats_.tiers[std::string(ground_source_text(source))];
      ++stat.calls;
      const Clock::time_point start = clock_.now();
      TierResult result = tier->locate(target);
      stat.total_us += static_cast<uint64_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(clock_.now() - start).count());
      if (!result.is_hit() || !reaches_threshold(result.ground_hit().confidence, threshold_)) {
        continue;
      }
      ++stat.hits;
      ++stats_.hits;
      return std::move(result).ground_hit();
    }
    return std::nullopt;
  }

  TierList tiers_;
  float threshold_ = kGroundThreshold;
  Clock& clock_;
  GroundStats stats_;
};

}  // namespace orvik
