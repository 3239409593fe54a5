#pragma once
// The JSON forms of the platform layer's records as the commands print them. Built as dynamic
// objects, so their keys print in ascending order.
#include <nlohmann/json.hpp>
#include <vector>

#include "core/system/windows.hpp"
#include "core/uia/tree.hpp"

namespace orvik::cli {

// {"focused", "name", "pid"} per window, in the given order.
nlohmann::json window_records_json(const std::vector<windows::WindowRecord>& records);
// {"bottom", "left", "name", "right", "role", "top"} per element; `enabled` is not written.
nlohmann::json element_records_json(const std::vector<uia::ElementRecord>& records);

}  // namespace orvik::cli
