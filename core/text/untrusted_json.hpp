#pragma once
// JSON that comes from outside the program (a vision service's reply, the text a model wrote,
// an MCP server's output line) is read under one nesting limit, checked before any parsing:
// a text of megabytes of "[" then costs one pass and no memory instead of a value tree (or a
// stack) as deep as the text is long, and everything read can be walked recursively.
#include <nlohmann/json.hpp>
#include <string_view>

namespace orvik::text {

// Deepest level an array or object may stand at, the outermost value being level 1.
inline constexpr int kMaxJsonDepth = 127;

// Whether no array or object of `text` stands deeper than kMaxJsonDepth. One pass, no memory;
// exact for every text nlohmann's parser accepts (its brackets inside strings do not count).
bool json_nesting_within_limit(std::string_view text);

// nlohmann's parse of one value (white space around it allowed), with `callback` as the
// library calls it; a discarded value when the text does not parse or nests too deep.
nlohmann::json parse_untrusted_json(std::string_view text,
                                    const nlohmann::json::parser_callback_t& callback = nullptr);

}  // namespace orvik::text
