/*
 * Builds nonblank on the platform's get: unset or invalid stays unset, and a value that is only
 * white space counts as unset too.
 */
#include "core/system/env.hpp"

#include "core/text/unicode.hpp"

namespace orvik::env {

std::optional<std::string> nonblank(const char* name) {
  std::optional<std::string> value = get(name);
  if (!value) return std::nullopt;
  const std::string_view trimmed = text::trim_white_space(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace orvik::env
