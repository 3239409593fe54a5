/*
 * Builds a user-facing message by putting a kind-specific prefix before the stored text; TimedOut
 * has a fixed message.
 */
#include "intent/intent_error.hpp"

namespace orvik {

std::string IntentError::message() const {
  switch (kind_) {
    case Kind::Invalid: return "invalid intent: " + text_;
    case Kind::OpFailed: return "op failed: " + text_;
    case Kind::Aborted: return "aborted: " + text_;
    case Kind::TimedOut: return "intent timed out";
  }
  return {};
}

}  // namespace orvik
