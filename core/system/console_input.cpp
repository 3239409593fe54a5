#include "core/system/console_input.hpp"

#include "core/text/unicode.hpp"

namespace orvik::console {

bool ConsoleInputText::add(std::u16string_view chunk) {
  constexpr char16_t kCtrlZ = 0x1A;
  for (size_t i = 0; i < chunk.size() && !ended_; ++i) {
    const bool line_start = text_.empty() || text_.back() == u'\n';
    if (chunk[i] == kCtrlZ && line_start) {
      ended_ = true;
    } else {
      text_.push_back(chunk[i]);
    }
  }
  return !ended_;
}

std::string ConsoleInputText::utf8() const {
  // Converted once at the end, so a surrogate pair split between two reads stays one character.
  return text::utf16_to_utf8(text_);
}

}  // namespace orvik::console
