/*
 * Asks FormatMessageW for the system's text for a code, letting it allocate the buffer, and
 * returns the text as UTF-8 without trailing white space.
 */
#include <windows.h>

#include "core/system/win32_error.hpp"
#include "core/text/unicode.hpp"

namespace orvik::win32 {

std::string system_message(uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (n == 0 || buffer == nullptr) return {};
  const std::string text =
      text::utf16_to_utf8(std::u16string_view(reinterpret_cast<char16_t*>(buffer), n));
  // FormatMessageW allocated the buffer, so it is released with LocalFree once the text is copied.
  LocalFree(buffer);
  return std::string(text::trim_end_white_space(text));
}

}  // namespace orvik::win32
