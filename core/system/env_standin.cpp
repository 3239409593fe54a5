/*
 * Reads environment variables through std::getenv. get drops values that are not valid UTF-8,
 * while is_nonempty only checks for a non-empty byte string.
 */
#include <cstdlib>

#include "core/system/env.hpp"
#include "core/text/unicode.hpp"

namespace orvik::env {

std::optional<std::string> get(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

bool is_nonempty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace orvik::env
