// The nesting check against nlohmann's own parser: wherever the library reads a text, the
// check must agree with the depth the parser saw, and the bounded parse must give the library's
// value within the limit and nothing beyond it.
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
  const json bounded = orvik::text::parse_untrusted_json(text);
  if (full.is_discarded()) {
    if (!bounded.is_discarded()) __builtin_trap();
    return 0;
  }
  const bool within = deepest <= orvik::text::kMaxJsonDepth;
  if (orvik::text::json_nesting_within_limit(text) != within) __builtin_trap();
  if (within ? bounded.is_discarded() || bounded != full : !bounded.is_discarded()) {
    __builtin_trap();
  }
  return 0;
}
