/*
 * Reads variables through the wide Windows API, growing the buffer until the value fits. The value
 * is converted to WTF-8, so that an unpaired surrogate survives the conversion and is then
 * rejected as invalid UTF-8.
 */
#include <windows.h>

#include "core/system/env.hpp"
#include "core/text/unicode.hpp"
#include "core/win32/wide.hpp"

namespace orvik::env {

std::optional<std::string> get(const char* name) {
  const std::u16string wname = text::utf8_to_utf16(name);
  const auto* wide_name = win32::as_wide(wname);
  std::u16string buffer(256, u'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(wide_name, reinterpret_cast<wchar_t*>(buffer.data()),
                                            static_cast<DWORD>(buffer.size()));
    // A zero with ERROR_ENVVAR_NOT_FOUND means unset, and a zero otherwise means a set, empty
    // value. The SetLastError above keeps a stale code from deciding this.
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    // A buffer that is too small yields the size needed, terminator included. For example, a
    // 300-unit value returns 301, and the retry then returns 300.
    buffer.resize(n);
  }
  const std::string wtf8 = text::utf16_to_wtf8(buffer);
  if (!text::is_valid_utf8(wtf8)) return std::nullopt;
  return wtf8;
}

bool is_nonempty(const char* name) {
  const std::u16string wname = text::utf8_to_utf16(name);
  // A one-unit buffer holds only the terminator, so any non-empty value returns its needed size,
  // which is above zero.
  wchar_t probe[1];
  return GetEnvironmentVariableW(win32::as_wide(wname), probe, 1) > 0;
}

}  // namespace orvik::env
