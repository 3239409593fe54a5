/*
 * Reads and replaces clipboard text through a ClipboardBackend, converting between UTF-8 and the
 * UTF-16 blocks the clipboard holds; once the open succeeds, the clipboard is closed again before
 * returning.
 */
#include "core/system/clipboard.hpp"

#include <algorithm>

#include "core/text/unicode.hpp"

namespace orvik::clipboard {

std::string text_from_block(std::u16string_view block) {
  // The block's own size bounds the scan: text without a terminator ends with its block.
  block = block.substr(0, std::min(block.size(), kReadLimitUnits));
  // With no zero, find gives npos and the whole block up to the limit is kept.
  return text::utf16_to_utf8(block.substr(0, block.find(u'\0')));
}

CoreResult<std::string> get_clipboard_text(ClipboardBackend& backend) {
  if (auto opened = backend.open(); !opened) return Err(std::move(opened).error());
  std::string text;
  (void)backend.read_text_block([&](std::u16string_view block) { text = text_from_block(block); });
  backend.close();
  return text;
}

CoreResult<void> set_clipboard_text(std::string_view text, ClipboardBackend& backend) {
  std::u16string units = text::utf8_to_utf16(text);
  // The terminator is appended because place_text expects it included.
  units.push_back(u'\0');
  if (auto opened = backend.open(); !opened) return opened;
  auto placed = backend.empty();
  // Text is placed only after the empty succeeded, and the first failure is returned.
  if (placed) placed = backend.place_text(units);
  backend.close();
  return placed;
}

}  // namespace orvik::clipboard
