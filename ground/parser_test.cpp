/*
 * Checks parse_vision_reply against a table of replies in every style and checks the parser_detail
 * helpers directly. The table includes cases that pin down quirks of the substring-based argument
 * reading. Small builders make the expected VisionReply values, and PrintTo lets gtest show a
 * failing reply field by field.
 */
#include "ground/parser.hpp"

#include <gtest/gtest.h>

#include "tests/support/nested_json.hpp"

namespace orvik {

// gtest finds this overload by argument-dependent lookup and uses it in failure messages; the
// enums print as their numbers.
void PrintTo(const VisionReply& r, std::ostream* os) {
  *os << "{action=";
  if (r.action) {
    *os << static_cast<int>(r.action->kind) << " text=" << r.action->text
        << " dir=" << r.action->direction << " amount=" << r.action->amount;
  } else {
    *os << "none";
  }
  if (r.point)
    *os << " point=(" << r.point->x << "," << r.point->y << ")/"
        << static_cast<int>(r.point->space);
  *os << " not_found=" << r.not_found << "}";
}

namespace {

using Kind = ReplyAction::Kind;
constexpr auto N = CoordSpace::Normalized;
constexpr auto P = CoordSpace::Pixels;

VisionReply point(int32_t x, int32_t y, CoordSpace space) {
  VisionReply r;
  r.point = ReplyPoint{x, y, space};
  return r;
}

// The action has empty text and direction and an amount of 0, which is what the parser leaves for
// kinds that carry none of them.
VisionReply act(Kind kind, std::optional<ReplyPoint> p = std::nullopt) {
  VisionReply r;
  r.action = ReplyAction{kind, "", "", 0};
  r.point = p;
  return r;
}

VisionReply typed(std::string text) {
  VisionReply r = act(Kind::Type);
  r.action->text = std::move(text);
  return r;
}

// The parser always sets a direction for Scroll, "down" when none is read, so expected scroll
// replies need both fields.
VisionReply scroll(std::string direction, int32_t amount) {
  VisionReply r = act(Kind::Scroll);
  r.action->direction = std::move(direction);
  r.action->amount = amount;
  return r;
}

VisionReply not_found() {
  VisionReply r;
  r.not_found = true;
  return r;
}

struct Case {
  std::string text;
  std::optional<VisionReply> want;
};

// A reply object holding `levels` nested arrays beside its point.
std::string point_beside_arrays(int levels) {
  // The arrays follow the point, so x and y are already read when the depth limit is met. The
  // whole reply must still come back as nothing.
  return "{\"x\": 4, \"y\": 5, \"pad\": " + test::nested(levels) + "}";
}

TEST(ParseVisionReply, ReadsEveryStyle) {
  const ReplyPoint p512{512, 300, N};
  const ReplyPoint p10{10, 20, N};
  // Each case pairs a full reply text with the expected result, and std::nullopt means no reader
  // accepted it. Some cases show the plain substring search at work. "direction=up, amount=2"
  // keeps the unquoted tail as the direction while amount is still read as 2. "type(content='',
  // text='x')" types ", text=" because both quotes of the empty value are dropped.
  // "hover(start_box='10,20')" loses its point to the closing quote.
  const std::vector<Case> cases = {
      // action calls
      {"click(start_box='(512,300)')", act(Kind::Click, p512)},
      {"  CLICK (start_box='(512,300)')  \n", act(Kind::Click, p512)},
      {"tap(point='(10, 20)')", act(Kind::Click, p10)},
      {"press(end_box='(10,20)')", act(Kind::Click, p10)},
      {"double_click(start_box=(10,20))", act(Kind::DoubleClick, p10)},
      {"right_click(start_box=\"(10,20)\")", act(Kind::RightClick, p10)},
      {"hover(start_box=10,20 extra)", act(Kind::Hover, p10)},
      {"hover(start_box='10,20')", act(Kind::Hover)},  // quote sticks to the second number
      {"click(start_box='<|box|>(1,2)')", act(Kind::Click)},
      {"click(500, 300)", act(Kind::Click)},
      {"click(my_point=(10,20))", act(Kind::Click, p10)},  // plain substring search
      {"type(content='hello')", typed("hello")},
      {"type(text=\"hi\")", typed("hi")},
      {"type(content='')", typed("")},
      {"type(content='', text='x')", typed(", text=")},
      {"type()", typed("")},
      {"scroll(direction='up', amount=5)", scroll("up", 5)},
      {"scroll()", scroll("down", 3)},
      {"scroll(amount=+5)", scroll("down", 3)},
      {"scroll(amount=-2)", scroll("down", -2)},
      {"scroll(amount='1-2')", scroll("down", 3)},
      {"scroll(amount=99999999999)", scroll("down", 3)},
      {"scroll(direction=up, amount=2)", scroll("up, amount=2", 2)},
      {"drag(start_box='(1,2)')", std::nullopt},
      // JSON objects
      {"```json\n{\"x\": 500, \"y\": 300}\n```", point(500, 300, N)},
      {"{\"x\": 1500, \"y\": 300}", point(1500, 300, P)},
      {"{\"x\": 1000, \"y\": 1000}", point(1000, 1000, N)},
      {"{\"x\": -5, \"y\": 10}", point(-5, 10, P)},
      {"{\"found\": false, \"x\": 1, \"y\": 2}", not_found()},
      {"{\"found\": true}", not_found()},
      {"{}", not_found()},
      {"{\"x\": null, \"y\": 3}", not_found()},
      {"{\"x\": 5000, \"y\": 5000, \"start_box\": \"(100,200)\"}", point(100, 200, N)},
      {"{\"start_box\": \"[100,200]\"}", not_found()},
      {"Sure: {\"x\": 4, \"y\": 5, \"note\": [1, {\"x\": \"?\"}]} done", point(4, 5, N)},
      {"{\"x\": 10.5, \"y\": 3}", std::nullopt},
      {"{\"x\": 1e3, \"y\": 3}", std::nullopt},
      {"{\"x\": 2147483648, \"y\": 3}", std::nullopt},
      {"{\"x\": 1, \"x\": 2, \"y\": 3}", std::nullopt},
      {"{\"found\": \"no\"}", std::nullopt},
      {"{\"start_box\": 5}", std::nullopt},
      {"{\"x\": 1, \"y\": 2} {\"x\": 3}", std::nullopt},
      {"{\"x\": 10.5, \"y\": 3} at (7, 8)", point(7, 8, N)},
      {"} {", std::nullopt},
      // arrays or objects at most 127 levels deep, the reply object being the first
      {point_beside_arrays(126), point(4, 5, N)},
      {point_beside_arrays(127), std::nullopt},
      {point_beside_arrays(2'000'000), std::nullopt},
      // bare pairs and refusals
      {"The element is at (250, 750).", point(250, 750, N)},
      {"See (a) and (250, 750)", std::nullopt},
      {"(1,2,3,4)", point(1, 2, N)},
      {"(2147483648, 1)", std::nullopt},
      {"Sorry, the Submit button is NOT VISIBLE here", not_found()},
      {"Unable to find it", not_found()},
      {"I cannot find (x)", not_found()},
      {"", std::nullopt},
      {" \t\u3000\n", std::nullopt},
      {"somewhere on the left", std::nullopt},
  };
  for (const Case& c : cases) {
    // Streaming the text into the failure message names the failing case.
    EXPECT_EQ(parse_vision_reply(c.text), c.want) << c.text;
  }
}

TEST(ParseVisionReply, Helpers) {
  using namespace parser_detail;
  EXPECT_EQ(integer_text("+12"), 12);
  // The lowest int32 parses because its magnitude is bounded before the sign is applied.
  EXPECT_EQ(integer_text("-2147483648"), INT32_MIN);
  EXPECT_EQ(integer_text("2147483648"), std::nullopt);
  EXPECT_EQ(integer_text("-"), std::nullopt);
  // integer_text does no trimming of its own; its callers trim each piece first.
  EXPECT_EQ(integer_text("1 "), std::nullopt);
  EXPECT_EQ(integer_text("99999999999999999999999"), std::nullopt);
  // Repeated opening brackets and a tab as separator are accepted, while a single number is no
  // pair.
  EXPECT_EQ(parse_point_tuple("((3,\t4)"), std::pair(3, 4));
  EXPECT_EQ(parse_point_tuple("(3)"), std::nullopt);
  // Without a quote around it, the value runs on to the next quote character.
  EXPECT_EQ(arg_string("content=abc, x='y'", "content"), "abc, x=");
  EXPECT_EQ(arg_string("content=", "content"), "");
  EXPECT_EQ(arg_string("other=1", "content"), std::nullopt);
}

}  // namespace
}  // namespace orvik
