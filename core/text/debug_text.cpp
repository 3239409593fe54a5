/*
 * Renders UTF-8 text in a quoted debug form. quote_escaping decodes one code point at a time and
 * applies its fixed escapes first. Every other code point goes to a caller-supplied predicate.
 * debug_text's predicate picks combining marks and whatever the generated tables list as not
 * printable.
 */
#include "core/text/debug_text.hpp"

#include <cstdio>

#include "core/text/code_ranges.hpp"
#include "core/text/unicode.hpp"

namespace orvik::text {
namespace {

#include "core/text/debug_text_tables.inc"

void append_escaped(std::string& out, char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
  out += buf;
}

}  // namespace

bool is_debug_printable(char32_t cp) {
  return cp < 0x110000 && !in_ranges(kNotPrintable, cp);
}

bool is_grapheme_extend(char32_t cp) {
  return in_ranges(kGraphemeExtend, cp);
}

std::string quote_escaping(std::string_view utf8, bool (*escape)(char32_t cp)) {
  std::string out = "\"";
  out.reserve(utf8.size() + 2);
  for (size_t pos = 0; pos < utf8.size();) {
    const char32_t cp = decode_utf8(utf8, pos);
    switch (cp) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (escape(cp)) {
          append_escaped(out, cp);
        } else {
          // A surrogate cannot be encoded in UTF-8, so one the predicate did not pick is written
          // as U+FFFD.
          append_utf8(out, cp >= 0xD800 && cp <= 0xDFFF ? U'\uFFFD' : cp);
        }
    }
  }
  out += '"';
  return out;
}

std::string debug_text(std::string_view utf8) {
  return quote_escaping(
      utf8, [](char32_t cp) { return is_grapheme_extend(cp) || !is_debug_printable(cp); });
}

}  // namespace orvik::text
