/*
 * Builds each kind of SessionError through a named factory and renders it as display text. Every
 * factory starts from the private Kind constructor and sets only the fields that kind reads in
 * message(); with_text serves the kinds that carry one string. from_cache and from_intent keep
 * only the source error's message, while from_core keeps the whole CoreError, so its fields stay
 * reachable through core().
 */
#include "session/error.hpp"

#include <utility>

#include "cache/uia_mirror.hpp"
#include "intent/intent_error.hpp"

namespace orvik {

SessionError SessionError::element_not_found(std::string query,
                                             std::optional<std::vector<uint8_t>> screenshot) {
  SessionError e(Kind::ElementNotFound);
  e.text_ = std::move(query);
  // The screenshot travels with the error for callers that read screenshot(); message() never
  // includes it.
  e.screenshot_ = std::move(screenshot);
  return e;
}

SessionError SessionError::element_not_interactable(std::string element, std::string reason) {
  SessionError e(Kind::ElementNotInteractable);
  e.text_ = std::move(element);
  e.reason_ = std::move(reason);
  return e;
}

SessionError SessionError::with_text(Kind kind, std::string text) {
  SessionError e(kind);
  e.text_ = std::move(text);
  return e;
}

SessionError SessionError::stopped() {
  return SessionError(Kind::Stopped);
}

SessionError SessionError::timeout(std::string action, uint64_t ms) {
  SessionError e(Kind::Timeout);
  e.text_ = std::move(action);
  e.ms_ = ms;
  return e;
}

SessionError SessionError::uia_unavailable(std::string app) {
  return with_text(Kind::UiaUnavailable, std::move(app));
}

SessionError SessionError::process_not_found(std::string name) {
  return with_text(Kind::ProcessNotFound, std::move(name));
}

// This is the only place core_ is set, so a Core error always carries its CoreError.
SessionError SessionError::from_core(CoreError error) {
  SessionError e(Kind::Core);
  e.core_ = std::move(error);
  return e;
}

SessionError SessionError::from_cache(const CacheError& error) {
  return cache(error.message());
}

SessionError SessionError::from_intent(const IntentError& error) {
  return intent(error.message());
}

SessionError SessionError::cache(std::string text) {
  return with_text(Kind::Cache, std::move(text));
}

SessionError SessionError::intent(std::string text) {
  return with_text(Kind::Intent, std::move(text));
}

SessionError SessionError::vision(std::string text) {
  return with_text(Kind::Vision, std::move(text));
}

SessionError SessionError::config(std::string text) {
  return with_text(Kind::Config, std::move(text));
}

std::string SessionError::message() const {
  switch (kind_) {
    case Kind::ElementNotFound: return "Element not found: " + text_;
    case Kind::ElementNotInteractable:
      // An empty element still keeps both separators, giving "Element not interactable:  - element
      // is disabled".
      return "Element not interactable: " + text_ + " - " + reason_;
    case Kind::Stopped: return "Orvik stopped by emergency stop (Ctrl+Alt+G)";
    case Kind::Timeout: return "Timeout after " + std::to_string(ms_) + "ms waiting for: " + text_;
    case Kind::UiaUnavailable: return "UIA unavailable for app: " + text_;
    case Kind::ProcessNotFound: return "Process not found: " + text_;
    // The empty fallback avoids reading an unset optional if core_ is ever absent.
    case Kind::Core: return "Core error: " + (core_ ? core_->message() : std::string());
    case Kind::Cache: return "Cache error: " + text_;
    case Kind::Intent: return "Intent error: " + text_;
    case Kind::Vision: return "Vision error: " + text_;
    case Kind::Config: return "Configuration error: " + text_;
  }
  // Reached only for a kind_ value outside the enumerators, since every listed kind returns above.
  return {};
}

}  // namespace orvik
