#pragma once
// Windows-only helpers for turning system status codes into text.
#include <cstdint>
#include <string>

namespace orvik::win32 {

// The system's message for a Win32 error or HRESULT, trailing white space removed; empty
// when the system has none.
std::string system_message(uint32_t code);

}  // namespace orvik::win32
