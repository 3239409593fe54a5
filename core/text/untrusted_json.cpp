#include "core/text/untrusted_json.hpp"

namespace orvik::text {

bool json_nesting_within_limit(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // an escape's second character is never a quote: \uXXXX has hex digits after it
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;  // unbalanced text does not parse anyway
    }
  }
  return true;
}

nlohmann::json parse_untrusted_json(std::string_view text,
                                    const nlohmann::json::parser_callback_t& callback) {
  if (!json_nesting_within_limit(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
}

}  // namespace orvik::text
