#pragma once
// Standard input typed at a Windows console, which ReadConsoleW hands over as UTF-16 a line
// or a buffer at a time, turned into the UTF-8 text that piped input would have given.
#include <string>
#include <string_view>

namespace orvik::console {

class ConsoleInputText {
 public:
  // Adds what one read returned. False once the input has ended: as in the C runtime, a
  // Ctrl+Z (U+001A) at the start of a line ends it, and whatever follows is dropped.
  bool add(std::u16string_view chunk);
  // The text so far as UTF-8; an unpaired surrogate becomes U+FFFD.
  [[nodiscard]] std::string utf8() const;

 private:
  std::u16string text_;
  bool ended_ = false;
};

}  // namespace orvik::console
