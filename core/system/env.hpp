#pragma once
// Environment variables as Unicode text. A value that is not valid Unicode reads as unset,
// which is how every caller in this program treats it.
#include <optional>
#include <string>

namespace orvik::env {

std::optional<std::string> get(const char* name);
// The value trimmed of Unicode White_Space, or nothing when unset, invalid or blank.
std::optional<std::string> nonblank(const char* name);
// True when the variable is set to a non-empty value, valid Unicode or not.
bool is_nonempty(const char* name);

}  // namespace orvik::env
