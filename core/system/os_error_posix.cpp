/*
 * Builds the text from strerror's message, followed by the code in parentheses.
 */
#include <cstring>

#include "core/system/os_error.hpp"

namespace orvik {

std::string os_error_text(uint32_t code) {
  return std::string(std::strerror(static_cast<int>(code))) + " (os error " + std::to_string(code) +
         ")";
}

}  // namespace orvik
