#pragma once
// JSON that comes from outside the program (a vision service's reply, the text a model wrote,
// an MCP server's output line) is checked in one pass before the library parses it: only a
// valid text within one nesting limit reaches the library. A hostile text then costs time in
// proportion to its size and no memory: megabytes of "[" build no value tree as deep as the
// text is long, and invalid text never reaches the library's error path, which keeps every byte
// since the last token and spells out each control byte.
#include <nlohmann/json.hpp>
#include <string_view>

namespace orvik::text {

// Deepest level an array or object may stand at, the outermost value being level 1.
inline constexpr int kMaxJsonDepth = 127;

// Whether `text` is one JSON value (RFC 8259, white space around it) that nlohmann's parser
// accepts, with no array or object deeper than kMaxJsonDepth. Like the library it allows a
// byte-order mark first and refuses a number that reads as an infinite double; unlike it, it
// refuses a NUL byte anywhere (the library takes one for the end of the text and ignores what
// follows).
bool json_text_acceptable(std::string_view text);

// nlohmann's parse of an acceptable text, with `callback` as the library calls it; a discarded
// value when the text is not acceptable.
nlohmann::json parse_untrusted_json(std::string_view text,
                                    const nlohmann::json::parser_callback_t& callback = nullptr);

}  // namespace orvik::text
