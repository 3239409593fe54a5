#include "core/system/os_error.hpp"
#include "core/system/win32_error.hpp"

namespace orvik {

std::string os_error_text(uint32_t code) {
  std::string message = win32::system_message(code);
  // Worded as the native build words a code it does not know.
  if (message.empty()) message = "Unknown error " + std::to_string(code);
  return message + " (os error " + std::to_string(code) + ")";
}

}  // namespace orvik
