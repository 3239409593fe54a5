/*
 * Emits the escalation warning, carrying the target's debug text, when an Instant local miss goes
 * on to the vision tier.
 */
#include "ground/engine.hpp"

#include "core/log.hpp"

namespace orvik {

void log_escalation(std::string_view target_debug) {
  ORVIK_WARN(kEngineLogTarget, "instant local miss; escalating to VLM",
             {"target", std::string(target_debug)});
}

}  // namespace orvik
