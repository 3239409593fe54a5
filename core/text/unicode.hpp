#pragma once
// Unicode text helpers that behave identically in both builds: full lower-casing,
// White_Space trimming, UTF-8/UTF-16 conversion and the debug quoting used in messages.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvik::text {

// Full Unicode lower-casing (SpecialCasing included, Final_Sigma applied). Invalid UTF-8
// sequences are replaced by U+FFFD.
std::string to_lower(std::string_view utf8);

// Case-insensitive substring test after full lower-casing of both sides.
bool contains_ignore_case(std::string_view haystack, std::string_view needle);

// Removes Unicode White_Space from both ends.
std::string_view trim_white_space(std::string_view utf8);
std::string_view trim_end_white_space(std::string_view utf8);
bool is_white_space(char32_t cp);

bool is_valid_utf8(std::string_view bytes);
// Characters (code points) in valid UTF-8: the width that padding counts.
size_t char_count(std::string_view utf8);
// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string utf8_lossy(std::string_view bytes);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view utf16);
// UTF-16 to WTF-8: unpaired surrogates are kept (encoded as three-byte sequences) so that
// utf8_to_utf16 restores the original exactly. Used for command-line paths.
std::string utf16_to_wtf8(std::u16string_view utf16);
// UTF-8 (or WTF-8) to UTF-16; invalid bytes become U+FFFD.
std::u16string utf8_to_utf16(std::string_view utf8);

// The text in double quotes with quotes, backslashes and control characters escaped
// ("a\"b", "\n", "\u{1b}"): the quoted form used inside error messages and log fields.
std::string debug_quote(std::string_view utf8);

// Appends the UTF-8 encoding of cp.
void append_utf8(std::string& out, char32_t cp);

// Decodes one code point at pos (advancing it); invalid input yields U+FFFD and advances by
// the maximal invalid subpart. Surrogate code points (WTF-8) are returned as themselves.
char32_t decode_utf8(std::string_view s, size_t& pos);

}  // namespace orvik::text
