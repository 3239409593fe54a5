/*
 * Converts the UTF-8 name to UTF-16 for SetThreadDescription and discards its result.
 */
#include <windows.h>

#include <string>

#include "core/system/thread_name.hpp"
#include "core/text/unicode.hpp"
#include "core/win32/wide.hpp"

namespace orvik {

void set_current_thread_name(std::string_view name) {
  const std::u16string wide = text::utf8_to_utf16(name);
  (void)SetThreadDescription(GetCurrentThread(), win32::as_wide(wide));
}

}  // namespace orvik
