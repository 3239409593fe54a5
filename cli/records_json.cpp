/*
 * Turns window and element records into JSON arrays, one object per record in input order, ready
 * for the commands to print.
 */
#include "cli/records_json.hpp"

namespace orvik::cli {

nlohmann::json window_records_json(const std::vector<windows::WindowRecord>& records) {
  // Starting from an explicit array keeps the output as [] for an empty vector, because a default
  // nlohmann::json would print as null.
  nlohmann::json list = nlohmann::json::array();
  for (const windows::WindowRecord& w : records) {
    list.push_back({{"name", w.title}, {"pid", w.pid}, {"focused", w.focused}});
  }
  return list;
}

nlohmann::json element_records_json(const std::vector<uia::ElementRecord>& records) {
  nlohmann::json list = nlohmann::json::array();
  for (const uia::ElementRecord& e : records) {
    list.push_back({{"name", e.name},
                    {"role", e.role},
                    {"left", e.rect.left},
                    {"top", e.rect.top},
                    {"right", e.rect.right},
                    {"bottom", e.rect.bottom}});
  }
  return list;
}

}  // namespace orvik::cli
