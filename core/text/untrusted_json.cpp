/*
 * Runs the bounded syntax check first and hands only accepted text to nlohmann's parser.
 */
#include "core/text/untrusted_json.hpp"

#include "core/text/json_reader.hpp"

namespace orvik::text {

bool json_text_acceptable(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  JsonReader reader(text);
  if (!reader.skip_value({.max_depth = kMaxJsonDepth, .huge_numbers = false})) return false;
  // peek_token skips trailing white space, so at_end sees only what follows the value.
  reader.peek_token();
  return reader.at_end();
}

nlohmann::json parse_untrusted_json(std::string_view text,
                                    const nlohmann::json::parser_callback_t& callback) {
  if (!json_text_acceptable(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
}

}  // namespace orvik::text
