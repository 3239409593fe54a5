/*
 * Builds the JSON documents that find and act print from a grounding hit, parses the dispatch mode
 * and the field list, and picks a window by title. The functions share no state. The documents are
 * nlohmann::json objects, so their keys print in sorted order whatever order they are set in here.
 */
#include "cli/ground_output.hpp"

#include <cmath>

#include "core/text/unicode.hpp"

namespace orvik::cli {

using nlohmann::json;

DispatchMode parse_dispatch_mode(std::string_view text) {
  if (text == "deliberate") return DispatchMode::Deliberate;
  if (text == "instant_only") return DispatchMode::InstantOnly;
  return DispatchMode::Instant;
}

json confidence_json(float confidence) {
  const double wide = static_cast<double>(confidence);
  // NaN and both infinities become null rather than a number no JSON reader accepts. Finite values
  // pass through unchanged, so 0.95f later prints as 0.949999988079071.
  if (!std::isfinite(wide)) return nullptr;
  return wide;
}

namespace {

json point_json(Point p) {
  return {{"x", p.x}, {"y", p.y}};
}

}  // namespace

json locate_output(const GroundHit& hit) {
  json out = json::object();
  out["center"] = point_json(hit.center);
  out["confidence"] = confidence_json(hit.confidence);
  // A hit with no name still gets the key, as null, so find's document always has the same five
  // keys.
  out["name"] = hit.name ? json(*hit.name) : json(nullptr);
  out["rect"] = {{"bottom", hit.rect.bottom},
                 {"left", hit.rect.left},
                 {"right", hit.rect.right},
                 {"top", hit.rect.top}};
  out["source"] = ground_source_text(hit.source);
  return out;
}

json act_output(const GroundHit& hit) {
  json out = json::object();
  out["center"] = point_json(hit.center);
  out["ok"] = true;
  out["source"] = ground_source_text(hit.source);
  return out;
}

std::vector<std::string> query_field_list(std::string_view fields) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= fields.size()) {
    const size_t comma = fields.find(',', start);
    const size_t end = comma == std::string_view::npos ? fields.size() : comma;
    const std::string_view piece = text::trim_white_space(fields.substr(start, end - start));
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

std::optional<windows::WindowRecord> window_title_match(std::vector<windows::WindowRecord> records,
                                                        std::string_view text) {
  for (windows::WindowRecord& record : records) {
    // The vector is taken by value, so the match is moved out of this copy. An empty text matches
    // the first record.
    if (record.title.find(text) != std::string::npos) return std::move(record);
  }
  return std::nullopt;
}

}  // namespace orvik::cli
