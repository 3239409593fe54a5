#pragma once
// IntentError: the one error type of the intent runner (reading, conditions, steps).
#include <cstdint>
#include <string>

#include "core/result.hpp"

namespace orvik {

class IntentError {
 public:
  // The order is the variant index.
  enum class Kind : uint8_t { Invalid, OpFailed, Aborted, TimedOut };

  static IntentError invalid(std::string text) { return {Kind::Invalid, std::move(text)}; }
  static IntentError op_failed(std::string text) { return {Kind::OpFailed, std::move(text)}; }
  static IntentError aborted(std::string text) { return {Kind::Aborted, std::move(text)}; }
  static IntentError timed_out() { return {Kind::TimedOut, {}}; }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  std::string message() const;

  friend bool operator==(const IntentError&, const IntentError&) = default;

 private:
  IntentError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
};

template <class T>
using IntentResult = Result<T, IntentError>;

}  // namespace orvik
