#include "ground/engine.hpp"

#include "core/log.hpp"

namespace orvik {

void GroundStats::merge(const GroundStats& other) {
  for (const auto& [name, stat] : other.tiers) {
    TierStat& into = tiers[name];
    into.attempts += stat.attempts;
    into.hits += stat.hits;
    into.misses += stat.misses;
    into.skips += stat.skips;
    into.elapsed_ms += stat.elapsed_ms;
  }
  locates += other.locates;
  hits += other.hits;
  escalations += other.escalations;
}

void log_escalation(std::string_view target_debug) {
  ORVIK_WARN(kEngineLogTarget, "instant local miss; escalating to VLM",
             {"target", std::string(target_debug)});
}

}  // namespace orvik
