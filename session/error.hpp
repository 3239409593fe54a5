#pragma once
// SessionError: the one error type of session operations, the grounding cascade and the
// vision-model clients. Callers outside the session only ever use its message.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"

namespace orvik {

struct CacheError;
class IntentError;

class SessionError {
 public:
  // The order is the variant index.
  enum class Kind : uint8_t {
    ElementNotFound,
    ElementNotInteractable,
    Stopped,
    Timeout,
    UiaUnavailable,
    ProcessNotFound,
    Core,
    Cache,
    Intent,
    Vision,
    Config,
  };

  static SessionError element_not_found(std::string query,
                                        std::optional<std::vector<uint8_t>> screenshot = {});
  static SessionError element_not_interactable(std::string element, std::string reason);
  static SessionError stopped();
  static SessionError timeout(std::string action, uint64_t ms);
  static SessionError uia_unavailable(std::string app);
  static SessionError process_not_found(std::string name);
  static SessionError from_core(CoreError error);
  static SessionError from_cache(const CacheError& error);
  static SessionError from_intent(const IntentError& error);
  // The cache layer's error has the single message "stub"; its text is carried as given.
  static SessionError cache(std::string text);
  // Takes the IntentError's message text.
  static SessionError intent(std::string text);
  static SessionError vision(std::string text);
  static SessionError config(std::string text);

  Kind kind() const { return kind_; }
  // ElementNotFound's query, ElementNotInteractable's element, Timeout's action, the name or
  // app of UiaUnavailable/ProcessNotFound, and the text of Cache/Intent/Vision/Config.
  const std::string& text() const { return text_; }
  const std::string& reason() const { return reason_; }
  uint64_t ms() const { return ms_; }
  const std::optional<std::vector<uint8_t>>& screenshot() const { return screenshot_; }
  const std::optional<CoreError>& core() const { return core_; }

  // The display text; never shows the screenshot.
  std::string message() const;

  friend bool operator==(const SessionError&, const SessionError&) = default;

 private:
  explicit SessionError(Kind kind) : kind_(kind) {}
  static SessionError with_text(Kind kind, std::string text);

  Kind kind_;
  std::string text_;
  std::string reason_;
  uint64_t ms_ = 0;
  std::optional<std::vector<uint8_t>> screenshot_;
  std::optional<CoreError> core_;
};

template <class T>
using SessionResult = Result<T, SessionError>;

}  // namespace orvik
