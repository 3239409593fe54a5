// The acceptability check against nlohmann's own parser: a text is acceptable exactly when the
// library parses it, no array or object in it stands deeper than the limit and it holds no NUL
// byte; the bounded parse then gives the library's value, and refuses every other text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text/untrusted_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using nlohmann::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  int deepest = 0;
  const json full = json::parse(
      text.begin(), text.end(),
      [&](int depth, json::parse_event_t event, json&) {
        if (event == json::parse_event_t::object_start ||
            event == json::parse_event_t::array_start) {
          deepest = std::max(deepest, depth + 1);  // depth counts the containers around it
        }
        return true;
      },
      false);
  const bool acceptable = !full.is_discarded() && deepest <= orvik::text::kMaxJsonDepth &&
                          text.find('\0') == std::string_view::npos;
  if (orvik::text::json_text_acceptable(text) != acceptable) __builtin_trap();
  const json bounded = orvik::text::parse_untrusted_json(text);
  if (acceptable ? bounded.is_discarded() || bounded != full : !bounded.is_discarded()) {
    __builtin_trap();
  }
  return 0;
}
