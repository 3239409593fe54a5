/*
 * Decodes, re-encodes and lower-cases Unicode text, and every UTF-8 reader here steps through
 * decode_utf8. That function returns U+FFFD for bad bytes, advancing over the maximal invalid
 * subpart, and returns surrogate code points as themselves. Each caller then treats surrogates its
 * own way: to_lower and utf8_lossy replace them, is_valid_utf8 refuses them, and utf8_to_utf16
 * keeps them so WTF-8 round-trips. Lower-casing decodes the whole string first because capital
 * sigma depends on its neighbours, then looks each code point up in the mapping table.
 */
#include "core/text/unicode.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/text/code_ranges.hpp"
#include "core/text/debug_text.hpp"

namespace orvik::text {
namespace {

struct LowerMapping {
  char32_t cp;
  std::array<char32_t, 3> lower;
};
#include "core/text/unicode_tables.inc"

// lower_bound needs kLowerMappings sorted by cp. The equality check is needed because lower_bound
// returns the first entry not below cp, which may be a different code point.
const LowerMapping* find_lower(char32_t cp) {
  const auto* it = std::lower_bound(std::begin(kLowerMappings), std::end(kLowerMappings), cp,
                                    [](const LowerMapping& m, char32_t c) { return m.cp < c; });
  return (it != std::end(kLowerMappings) && it->cp == cp) ? it : nullptr;
}

bool is_surrogate(char32_t cp) {
  return cp >= 0xD800 && cp <= 0xDFFF;
}

// Decodes the whole string once; final-sigma needs to look both ways.
std::u32string decode_all(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    char32_t cp = decode_utf8(s, pos);
    out.push_back(is_surrogate(cp) ? U'\uFFFD' : cp);
  }
  return out;
}

// Final_Sigma: preceded by a cased letter and not followed by one, skipping case-ignorables.
bool is_final_sigma(const std::u32string& cps, size_t i) {
  bool before = false;
  for (size_t j = i; j-- > 0;) {
    if (in_ranges(kCaseIgnorable, cps[j])) continue;
    before = in_ranges(kCased, cps[j]);
    break;
  }
  if (!before) return false;
  for (size_t j = i + 1; j < cps.size(); ++j) {
    if (in_ranges(kCaseIgnorable, cps[j])) continue;
    return !in_ranges(kCased, cps[j]);
  }
  return true;
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

char32_t decode_utf8(std::string_view s, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  // Callers must keep pos below s.size(), since byte(pos) reads without a bounds check.
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong; surrogates (0xED 0xA0..) stay allowed for WTF-8
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++pos;
    return U'\uFFFD';
  }
  size_t i = pos + 1;
  for (int k = 1; k < len; ++k, ++i) {
    if (i >= s.size()) break;
    const unsigned char b = byte(i);
    const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) break;
    cp = (cp << 6) | (b & 0x3F);
    if (k == len - 1) {
      pos = i + 1;
      return cp;
    }
  }
  // On a bad or missing continuation byte, pos stops at that byte. The lead and the valid
  // continuations so far become one U+FFFD, and the stopping byte is decoded afresh. Example:
  // "a\xe2\x82b" yields a, U+FFFD, b.
  pos = i;  // maximal invalid subpart
  return U'\uFFFD';
}

size_t char_count(std::string_view utf8) {
  size_t n = 0;
  // Counts every byte that is not a continuation byte (10xxxxxx), which equals the code point
  // count only for valid text.
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

bool is_valid_utf8(std::string_view bytes) {
  for (size_t pos = 0; pos < bytes.size();) {
    const size_t start = pos;
    const char32_t cp = decode_utf8(bytes, pos);
    if (is_surrogate(cp)) return false;
    // A U+FFFD result counts as valid only when it came from exactly the three bytes of U+FFFD's
    // own encoding. So a literal replacement character passes, while a decoding fault does not.
    if (cp == U'\uFFFD' && !(pos - start == 3 && bytes.substr(start, 3) == "\xEF\xBF\xBD")) {
      return false;
    }
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t pos = 0; pos < bytes.size();) {
    const char32_t cp = decode_utf8(bytes, pos);
    append_utf8(out, is_surrogate(cp) ? U'\uFFFD' : cp);
  }
  return out;
}

std::string to_lower(std::string_view utf8) {
  const std::u32string cps = decode_all(utf8);
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
    } else if (cp == U'\u03A3') {
      append_utf8(out, is_final_sigma(cps, i) ? U'\u03C2' : U'\u03C3');
    } else if (const LowerMapping* m = find_lower(cp)) {
      for (char32_t c : m->lower) {
        if (c != 0) append_utf8(out, c);
      }
    } else {
      append_utf8(out, cp);
    }
  }
  return out;
}

bool contains_ignore_case(std::string_view haystack, std::string_view needle) {
  return to_lower(haystack).find(to_lower(needle)) != std::string::npos;
}

bool is_white_space(char32_t cp) {
  return in_ranges(kWhiteSpace, cp);
}

std::string_view trim_end_white_space(std::string_view utf8) {
  size_t end = utf8.size();
  while (end > 0) {
    // Step back to the start of the last code point.
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80) --start;
    size_t next = start;
    const char32_t cp = decode_utf8(utf8, next);
    // If decoding from that start does not end exactly at end, the tail is an invalid or truncated
    // sequence, and trimming stops there rather than cutting into it.
    if (next != end || !is_white_space(cp)) break;
    end = start;
  }
  return utf8.substr(0, end);
}

std::string_view trim_white_space(std::string_view utf8) {
  size_t begin = 0;
  while (begin < utf8.size()) {
    size_t next = begin;
    if (!is_white_space(decode_utf8(utf8, next))) break;
    begin = next;
  }
  return trim_end_white_space(utf8.substr(begin));
}

namespace {
template <bool kKeepSurrogates>
std::string from_utf16(std::u16string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
        in[i + 1] <= 0xDFFF) {
      // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (is_surrogate(c) && !kKeepSurrogates) {
      c = U'\uFFFD';
    }
    append_utf8(out, c);
  }
  return out;
}
}  // namespace

std::string utf16_to_utf8(std::u16string_view utf16) {
  return from_utf16<false>(utf16);
}
std::string utf16_to_wtf8(std::u16string_view utf16) {
  return from_utf16<true>(utf16);
}

std::u16string utf8_to_utf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    const char32_t cp = decode_utf8(utf8, pos);
    // Surrogates decoded from WTF-8 are below 0x10000 and go out as a single unit, restoring the
    // lone surrogate that utf16_to_wtf8 wrote.
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string debug_quote(std::string_view utf8) {
  return quote_escaping(utf8, [](char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); });
}

}  // namespace orvik::text
