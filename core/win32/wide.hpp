#pragma once
// UTF-16 text handed to Win32 "W" functions. On Windows wchar_t is 16-bit, so a u16string's
// buffer is the wide string the API wants.
#include <string>
#include <string_view>

#include "core/text/unicode.hpp"

namespace orvik::win32 {

inline const wchar_t* as_wide(const std::u16string& s) {
  return reinterpret_cast<const wchar_t*>(s.c_str());
}
// For the few APIs that write into their argument (CreateProcessW's command line).
inline wchar_t* as_wide(std::u16string& s) {
  return reinterpret_cast<wchar_t*>(s.data());
}

inline std::wstring to_wide(std::string_view utf8) {
  const std::u16string u = text::utf8_to_utf16(utf8);
  return std::wstring(u.begin(), u.end());
}

}  // namespace orvik::win32
