#pragma once
// Reads a vision model's answer to "where is this element?" in any of the styles models use:
// an action call with coordinates in thousandths, a one-line JSON object, a bare pair in
// prose, or a refusal. A pure function of the text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvik {

enum class CoordSpace : uint8_t { Normalized, Pixels };

struct ReplyPoint {
  int32_t x = 0;
  int32_t y = 0;
  CoordSpace space = CoordSpace::Normalized;
  friend bool operator==(const ReplyPoint&, const ReplyPoint&) = default;
};

struct ReplyAction {
  enum class Kind : uint8_t { Click, DoubleClick, RightClick, Type, Scroll, Hover };
  Kind kind = Kind::Click;
  std::string text;       // Type
  std::string direction;  // Scroll
  int32_t amount = 0;     // Scroll
  friend bool operator==(const ReplyAction&, const ReplyAction&) = default;
};

struct VisionReply {
  std::optional<ReplyAction> action;
  std::optional<ReplyPoint> point;
  bool not_found = false;
  friend bool operator==(const VisionReply&, const VisionReply&) = default;
};

// Nothing when the text matches none of the styles.
std::optional<VisionReply> parse_vision_reply(std::string_view text);

namespace parser_detail {
// Drops leading "```json" and "```" fences and trailing "```" fences, then trims.
std::string_view strip_fences(std::string_view text);
// Optional sign and ASCII digits only, within the signed 32-bit range.
std::optional<int32_t> integer_text(std::string_view s);
std::optional<std::pair<int32_t, int32_t>> parse_point_tuple(std::string_view s);
std::optional<std::pair<int32_t, int32_t>> arg_point(std::string_view args, std::string_view key);
std::optional<std::string> arg_string(std::string_view args, std::string_view key);
}  // namespace parser_detail

}  // namespace orvik
