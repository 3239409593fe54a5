#include <windows.h>

#include <string>

#include "core/system/thread_name.hpp"
#include "core/text/unicode.hpp"

namespace orvik {

void set_current_thread_name(std::string_view name) {
  const std::u16string wide = text::utf8_to_utf16(name);
  (void)SetThreadDescription(GetCurrentThread(), reinterpret_cast<const wchar_t*>(wide.c_str()));
}

}  // namespace orvik
