// Placeholders until the intent runner's session side lands; that work replaces this file whole.
#include "session/session.hpp"

namespace orvik {

SessionResult<void> Session::wait_for_text(std::string_view /*text*/, bool /*appears*/,
                                           uint64_t /*timeout_ms*/) {
  return Err(SessionError::config("wait_for_text is not available yet"));
}

SessionResult<RunResult> Session::run_intent(std::string_view /*intent_text*/) {
  return Err(SessionError::config("run_intent is not available yet"));
}

}  // namespace orvik
