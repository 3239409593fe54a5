#pragma once
// The pieces of find, act and query that do not touch the session: the mode and field-list
// parsing, the window choice and the JSON documents they print.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/system/windows.hpp"
#include "ground/types.hpp"

namespace orvik::cli {

// "deliberate" and "instant_only", compared exactly; every other text is Instant.
DispatchMode parse_dispatch_mode(std::string_view text);

// The 32-bit confidence widened to 64 bits (printed in its shortest round-trip form); null
// when it is not finite.
nlohmann::json confidence_json(float confidence);

// find's document: center, confidence, name, rect, source (keys in ascending order).
nlohmann::json locate_output(const GroundHit& hit);
// act's document: center, ok, source.
nlohmann::json act_output(const GroundHit& hit);

// --fields split at ",", each piece trimmed of Unicode white space, empty pieces dropped.
std::vector<std::string> query_field_list(std::string_view fields);

// The first window whose title contains `text` (case-sensitive).
std::optional<windows::WindowRecord> window_title_match(std::vector<windows::WindowRecord> records,
                                                        std::string_view text);

}  // namespace orvik::cli
