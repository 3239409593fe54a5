/*
 * Turns a vision model's free text into a VisionReply by trying four readers in a fixed order and
 * keeping the first that gives an answer. The readers are an action call such as
 * click(start_box='(x,y)'), a JSON object, a bare "(x, y)" pair, and a refusal phrase. The
 * parser_detail helpers do the low-level work. integer_text reads one strictly formatted number,
 * parse_point_tuple pulls two numbers out of a loosely bracketed tuple, and arg_point and
 * arg_string find "key=" arguments by plain substring search. No state is kept between calls.
 */
#include "ground/parser.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "core/text/unicode.hpp"
#include "core/text/untrusted_json.hpp"

namespace orvik {
namespace parser_detail {

// Accumulates in 64 bits and stops once the magnitude passes 2147483648, so a long digit run
// cannot overflow. That bound still admits "-2147483648", while a positive 2147483648 is rejected
// after the sign is applied. A lone sign, a space or any other non-digit gives nothing.
std::optional<int32_t> integer_text(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int64_t value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(value);
}

// Leading "(" characters are dropped and everything from the first ")" on is cut. The first two
// runs between commas, spaces or tabs are then the numbers, and later runs are ignored, so
// "(1,2,3,4)" gives (1, 2). A stray quote stays glued to its number and fails it: "10,20'" splits
// into "10" and "20'".
std::optional<std::pair<int32_t, int32_t>> parse_point_tuple(std::string_view s) {
  while (!s.empty() && s.front() == '(') s.remove_prefix(1);
  if (const size_t close = s.find(')'); close != std::string_view::npos) s = s.substr(0, close);
  std::array<std::string_view, 2> pieces;
  size_t count = 0;
  size_t start = 0;
  for (size_t i = 0; i <= s.size() && count < 2; ++i) {
    if (i == s.size() || s[i] == ',' || s[i] == ' ' || s[i] == '\t') {
      // The i > start test skips empty runs from doubled separators, and letting i reach s.size()
      // closes the last run.
      if (i > start) pieces[count++] = s.substr(start, i - start);
      start = i + 1;
    }
  }
  if (count < 2) return std::nullopt;
  const auto x = integer_text(text::trim_white_space(pieces[0]));
  const auto y = integer_text(text::trim_white_space(pieces[1]));
  if (!x || !y) return std::nullopt;
  return std::pair{*x, *y};
}

namespace {

// The text after the first "key=", with its leading quote characters dropped.
std::optional<std::string_view> arg_value(std::string_view args, std::string_view key) {
  // A plain substring match, so the key "point" also matches inside "my_point="; only the first
  // occurrence counts.
  std::string needle(key);
  needle += '=';
  const size_t at = args.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = args.substr(at + needle.size());
  while (!rest.empty() && (rest.front() == '\'' || rest.front() == '"')) rest.remove_prefix(1);
  return rest;
}

}  // namespace

std::optional<std::pair<int32_t, int32_t>> arg_point(std::string_view args, std::string_view key) {
  const auto rest = arg_value(args, key);
  if (!rest) return std::nullopt;
  return parse_point_tuple(*rest);
}

// The value ends at the first quote after the opening quotes are dropped, or at the end of the
// arguments. An unquoted value therefore swallows later arguments: "content=abc, x='y'" gives
// "abc, x=".
std::optional<std::string> arg_string(std::string_view args, std::string_view key) {
  const auto rest = arg_value(args, key);
  if (!rest) return std::nullopt;
  return std::string(rest->substr(0, rest->find_first_of("'\"")));
}

std::string_view strip_fences(std::string_view u) {
  constexpr std::string_view kJsonFence = "```json";
  constexpr std::string_view kFence = "```";
  while (u.starts_with(kJsonFence)) u.remove_prefix(kJsonFence.size());
  while (u.starts_with(kFence)) u.remove_prefix(kFence.size());
  while (u.ends_with(kFence)) u.remove_suffix(kFence.size());
  return text::trim_white_space(u);
}

}  // namespace parser_detail

namespace {

using namespace parser_detail;

// The action name is only the text before the first "(", trimmed and lowercased. Click, tap and
// press all map to Click. Any other name, such as "drag", gives nothing, so the later readers get
// their turn.
std::optional<VisionReply> parse_action_call(std::string_view t) {
  const size_t open = t.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  const std::string name = text::to_lower(text::trim_white_space(t.substr(0, open)));
  static const std::array<std::pair<std::string_view, ReplyAction::Kind>, 8> kNames = {{
      {"click", ReplyAction::Kind::Click},
      {"tap", ReplyAction::Kind::Click},
      {"press", ReplyAction::Kind::Click},
      {"double_click", ReplyAction::Kind::DoubleClick},
      {"right_click", ReplyAction::Kind::RightClick},
      {"type", ReplyAction::Kind::Type},
      {"scroll", ReplyAction::Kind::Scroll},
      {"hover", ReplyAction::Kind::Hover},
  }};
  const auto* found = std::find_if(kNames.begin(), kNames.end(),
                                   [&](const auto& entry) { return entry.first == name; });
  if (found == kNames.end()) return std::nullopt;

  // Every trailing ")" goes, so "start_box=(10,20))" becomes "start_box=(10,20". parse_point_tuple
  // needs no closing bracket, so the point still reads.
  std::string_view args = t.substr(open + 1);
  while (!args.empty() && args.back() == ')') args.remove_suffix(1);
  args = text::trim_white_space(args);

  // Point keys are tried as start_box, then point, then end_box, and their values are always
  // thousandths. A call with none of them, such as "click(500, 300)", still yields the action
  // without a point.
  VisionReply reply;
  auto point = arg_point(args, "start_box");
  if (!point) point = arg_point(args, "point");
  if (!point) point = arg_point(args, "end_box");
  if (point) reply.point = ReplyPoint{point->first, point->second, CoordSpace::Normalized};

  ReplyAction action;
  action.kind = found->second;
  if (action.kind == ReplyAction::Kind::Type) {
    auto content = arg_string(args, "content");
    if (!content) content = arg_string(args, "text");
    action.text = content.value_or("");
  } else if (action.kind == ReplyAction::Kind::Scroll) {
    // Scroll defaults to "down" and an amount of 3. Only a run of digits and minus signs after
    // "amount=" is read, so "+5", "1-2" or an out-of-range number keep 3, while "-2" is accepted.
    action.direction = arg_string(args, "direction").value_or("down");
    action.amount = 3;
    if (const size_t at = args.find("amount="); at != std::string_view::npos) {
      std::string_view rest = args.substr(at + 7);
      while (!rest.empty() && (rest.front() == '\'' || rest.front() == '"')) rest.remove_prefix(1);
      size_t n = 0;
      while (n < rest.size() && ((rest[n] >= '0' && rest[n] <= '9') || rest[n] == '-')) ++n;
      if (const auto amount = integer_text(rest.substr(0, n))) action.amount = *amount;
    }
  }
  reply.action = std::move(action);
  return reply;
}

struct RawCoord {
  std::optional<int32_t> x;
  std::optional<int32_t> y;
  std::optional<bool> found;
  std::optional<std::string> start_box;
};

// Null gives nothing and leaves ok alone. Floats such as 10.5 or 1e3, strings, booleans and
// out-of-range integers clear ok, which rejects the whole object.
std::optional<int32_t> read_i32(const nlohmann::json& v, bool& ok) {
  if (v.is_null()) return std::nullopt;
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
      return static_cast<int32_t>(u);
  } else if (v.is_number_integer()) {
    const auto i = v.get<int64_t>();
    if (i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max()) {
      return static_cast<int32_t>(i);
    }
  }
  ok = false;
  return std::nullopt;
}

std::optional<RawCoord> read_raw_coord(std::string_view candidate) {
  // The JSON reader keeps the last of duplicated members; a listed member given twice must
  // make the record unreadable instead.
  std::vector<std::set<std::string>> seen;
  bool duplicate = false;
  const auto on_event = [&](int /*depth*/, nlohmann::json::parse_event_t event,
                            nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    // Each object pushes a fresh key set and pops it at its end, so seen.size() == 1 means a key
    // of the outermost object. A nested "x" is therefore no duplicate.
    if (event == E::object_start) seen.emplace_back();
    if (event == E::object_end && !seen.empty()) seen.pop_back();
    if (event == E::key && seen.size() == 1 &&
        !seen.back().insert(parsed.get<std::string>()).second) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (key == "x" || key == "y" || key == "found" || key == "start_box") duplicate = true;
    }
    return true;
  };
  const nlohmann::json doc = text::parse_untrusted_json(candidate, on_event);
  if (doc.is_discarded() || duplicate || !doc.is_object()) return std::nullopt;
  RawCoord raw;
  bool ok = true;
  if (const auto it = doc.find("x"); it != doc.end()) raw.x = read_i32(*it, ok);
  if (const auto it = doc.find("y"); it != doc.end()) raw.y = read_i32(*it, ok);
  // found and start_box must have the right JSON type when present; a wrong type rejects the
  // object instead of being ignored.
  if (const auto it = doc.find("found"); it != doc.end() && !it->is_null()) {
    if (!it->is_boolean()) return std::nullopt;
    raw.found = it->get<bool>();
  }
  if (const auto it = doc.find("start_box"); it != doc.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    raw.start_box = it->get<std::string>();
  }
  // Checked after all members are read, so a bad x or y rejects the object even though read_i32
  // returned nothing for it.
  if (!ok) return std::nullopt;
  return raw;
}

std::optional<VisionReply> parse_json_object(std::string_view t) {
  const std::string_view u = strip_fences(t);
  // The candidate runs from the first "{" to the last "}". Prose around the object is ignored, but
  // two objects form one unparsable candidate.
  const size_t first = u.find('{');
  const size_t last = u.rfind('}');
  if (first == std::string_view::npos || last == std::string_view::npos || last < first) {
    return std::nullopt;
  }
  const auto raw = read_raw_coord(u.substr(first, last - first + 1));
  if (!raw) return std::nullopt;
  VisionReply reply;
  // found false wins over any coordinates. Next, a readable start_box wins over x and y; an
  // unreadable one falls through to them.
  if (raw->found == false) {
    reply.not_found = true;
    return reply;
  }
  if (raw->start_box) {
    if (const auto p = parse_point_tuple(*raw->start_box)) {
      reply.point = ReplyPoint{p->first, p->second, CoordSpace::Normalized};
      return reply;
    }
  }
  if (raw->x && raw->y) {
    // As unsigned, a negative value counts as beyond 1000, so -5 is read as pixels. 1000 stays
    // thousandths while 1001 is pixels.
    const bool pixels =
        static_cast<uint32_t>(*raw->x) > 1000 || static_cast<uint32_t>(*raw->y) > 1000;
    reply.point =
        ReplyPoint{*raw->x, *raw->y, pixels ? CoordSpace::Pixels : CoordSpace::Normalized};
    return reply;
  }
  // A readable object with found true, or without both x and y, is reported as not found rather
  // than as nothing.
  reply.not_found = true;
  return reply;
}

std::optional<VisionReply> parse_bare_pair(std::string_view t) {
  // Only the first "(" is tried, so "See (a) and (250, 750)" fails on "a".
  const size_t open = t.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  const auto p = parse_point_tuple(t.substr(open));
  if (!p) return std::nullopt;
  VisionReply reply;
  reply.point = ReplyPoint{p->first, p->second, CoordSpace::Normalized};
  return reply;
}

// A case-insensitive substring match. It runs last, so any reply an earlier reader accepts is
// never taken as a refusal.
std::optional<VisionReply> parse_refusal(std::string_view t) {
  const std::string lower = text::to_lower(t);
  for (const std::string_view phrase :
       {"not found", "not visible", "cannot find", "element not", "unable to find"}) {
    if (lower.find(phrase) != std::string::npos) {
      VisionReply reply;
      reply.not_found = true;
      return reply;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<VisionReply> parse_vision_reply(std::string_view text) {
  const std::string_view t = text::trim_white_space(text);
  if (auto r = parse_action_call(t)) return r;
  if (auto r = parse_json_object(t)) return r;
  if (auto r = parse_bare_pair(t)) return r;
  return parse_refusal(t);
}

}  // namespace orvik
