#pragma once
// Fixture rectangles: [left, top, right, bottom].
#include <nlohmann/json.hpp>

#include "core/geometry.hpp"

namespace orvik::standin {

inline Rect rect_from_json(const nlohmann::json& a) {
  return {a.at(0).get<int32_t>(), a.at(1).get<int32_t>(), a.at(2).get<int32_t>(),
          a.at(3).get<int32_t>()};
}

}  // namespace orvik::standin
