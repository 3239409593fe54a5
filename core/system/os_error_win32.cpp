#include "core/system/os_error.hpp"
#include "core/system/win32_error.hpp"

namespace orvik {

std::string os_error_text(uint32_t code) {
  const std::string message = win32::system_message(code);
  const std::string suffix = "os error " + std::to_string(code);
  return message.empty() ? suffix : message + " (" + suffix + ")";
}

}  // namespace orvik
