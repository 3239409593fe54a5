#pragma once
// The operating system's text for an error code (errno natively, a Win32 error code on
// Windows), followed by " (os error N)" so the code can be looked up.
#include <cstdint>
#include <string>

namespace orvik {

std::string os_error_text(uint32_t code);

}  // namespace orvik
