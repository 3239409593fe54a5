#pragma once
// The debug form of a text shown in log fields and error queries: in double quotes, with the
// quote and backslash escaped, \t \r \n \0 for those controls, and every other non-printable
// character or combining mark (Grapheme_Extend) as \u{hex} in lower-case hexadecimal.
#include <string>
#include <string_view>

namespace orvik::text {

std::string debug_text(std::string_view utf8);

// In double quotes, with the quote, backslash, \t \r \n and \0 escaped, the code points
// `escape` picks as \u{hex}, and surrogates that are not picked as U+FFFD.
std::string quote_escaping(std::string_view utf8, bool (*escape)(char32_t cp));

// Control, format, surrogate, private-use, unassigned or separator (the blank excepted).
bool is_debug_printable(char32_t cp);
bool is_grapheme_extend(char32_t cp);

}  // namespace orvik::text
