/*
 * Tests Intent::parse through two helpers: fault returns the full error message or "<ok>", and
 * one_step wraps a single step in a minimal document. The cases cover both document forms and both
 * step forms, and the defaults. They also cover the values each field accepts and the exact fault
 * text with its line and column. Finally they check which fault wins, when the rules are
 * validated, and the nesting limit of 127 levels. IntentError's per-kind messages are checked
 * first.
 */
#include "intent/intent.hpp"

#include <gtest/gtest.h>

namespace orvik {
namespace {

using nlohmann::json;

// Each parse fault must be of kind Invalid. A mismatch is recorded as a test failure, but the
// message is still returned.
std::string fault(std::string_view text) {
  auto r = Intent::parse(text);
  if (r) return "<ok>";
  EXPECT_EQ(r.error().kind(), IntentError::Kind::Invalid);
  return r.error().message();
}

// The only step of a document holding `step`.
Op one_step(const std::string& step) {
  auto r = Intent::parse(R"({"steps": [)" + step + "]}");
  EXPECT_TRUE(r) << step << ": " << r.error().message();
  if (!r || r->steps.size() != 1) return {};
  return r->steps[0];
}

// levels opening brackets followed by as many closing ones: nested(2) is "[[]]".
std::string nested(int levels) {
  return std::string(static_cast<size_t>(levels), '[') +
         std::string(static_cast<size_t>(levels), ']');
}

TEST(IntentError, MessagesPerVariant) {
  EXPECT_EQ(IntentError::invalid("x").message(), "invalid intent: x");
  EXPECT_EQ(IntentError::op_failed("no browser window").message(), "op failed: no browser window");
  EXPECT_EQ(IntentError::aborted("y").message(), "aborted: y");
  // TimedOut carries no text, so its message is fixed.
  EXPECT_EQ(IntentError::timed_out().message(), "intent timed out");
}

// With only steps given, both rules are absent and the budget is the 30000 default.
TEST(IntentParse, DocumentDefaultsAndForms) {
  auto plain = Intent::parse(R"({"steps": []})");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->steps.empty());
  EXPECT_FALSE(plain->abort_if);
  EXPECT_FALSE(plain->retry_if);
  EXPECT_EQ(plain->max_duration_ms, 30000u);

  // All of these are accepted together: keys in any order, an unknown key given twice, a null
  // abort_if taken as absent, the largest u64 budget, and trailing CR, tab and spaces.
  auto full = Intent::parse(
      "\n{\"retry_if\": {\"var\": \"x\"}, \"x\": [1, {}], \"x\": null, \"abort_if\": null,\n"
      " \"max_duration_ms\": 18446744073709551615, \"steps\": [[\"screenshot\"]]}\r\n\t ");
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(full->steps, std::vector<Op>{{Op::Screenshot{}}});
  EXPECT_FALSE(full->abort_if);
  EXPECT_EQ(full->retry_if, json::parse(R"({"var": "x"})"));
  EXPECT_EQ(full->max_duration_ms, UINT64_MAX);

  auto budget_zero = Intent::parse(R"({"steps": [], "max_duration_ms": 0})");
  ASSERT_TRUE(budget_zero);
  EXPECT_EQ(budget_zero->max_duration_ms, 0u);

  // A one-element positional document supplies steps only; the other members keep their defaults.
  auto positional = Intent::parse(R"([[{"op": "screenshot"}]])");
  ASSERT_TRUE(positional);
  EXPECT_EQ(positional->steps.size(), 1u);
  EXPECT_EQ(positional->max_duration_ms, 30000u);

  // A null in the abort_if position leaves it absent, as in the object form.
  auto positional_full = Intent::parse(R"([[], null, {"!": [true]}, 1000])");
  ASSERT_TRUE(positional_full);
  EXPECT_TRUE(positional_full->steps.empty());
  EXPECT_FALSE(positional_full->abort_if);
  EXPECT_TRUE(positional_full->retry_if);
  EXPECT_EQ(positional_full->max_duration_ms, 1000u);
}

TEST(IntentParse, StepsInObjectForm) {
  struct Case {
    std::string step;
    Op op;
  };
  // Extra keys are ignored, even one that names another variant's field (screenshot with target
  // 5). Empty strings are accepted, absent optional fields take the struct defaults, and a
  // wait_until condition may be any JSON, null included.
  const Case cases[] = {
      {R"({"target": "OK", "op": "click", "note": 1})", {Op::Click{"OK"}}},
      {R"({"op": "type", "target": "", "text": "hi"})", {Op::Type{"", "hi"}}},
      {R"({"op": "press", "key": "NoSuchKey"})", {Op::Press{"NoSuchKey"}}},
      {R"({"op": "hotkey", "modifiers": [], "key": "F5"})", {Op::Hotkey{{}, "F5"}}},
      {R"({"op": "hotkey", "modifiers": ["Ctrl", "Shift"], "key": "s"})",
       {Op::Hotkey{{"Ctrl", "Shift"}, "s"}}},
      {R"({"op": "wait_for_text", "text": "Done"})", {Op::WaitForText{"Done", true, 5000}}},
      {R"({"op": "wait_for_text", "text": "x", "appears": false, "timeout_ms": 0})",
       {Op::WaitForText{"x", false, 0}}},
      {R"({"op": "wait_until", "condition": null})", {Op::WaitUntil{nullptr, 5000}}},
      {R"({"op": "wait_until", "condition": [1, 2], "timeout_ms": 18446744073709551615})",
       {Op::WaitUntil{json::array({1, 2}), UINT64_MAX}}},
      {R"({"op": "wait_for_idle"})", {Op::WaitForIdle{3, 5000}}},
      {R"({"op": "wait_for_idle", "stable_frames": 4294967295})",
       {Op::WaitForIdle{4294967295u, 5000}}},
      {R"({"op": "navigate", "url": "https://example.test"})",
       {Op::Navigate{"https://example.test"}}},
      {R"({"op": "focus_window", "name": "Note"})", {Op::FocusWindow{"Note"}}},
      {R"({"op": "screenshot", "path": "out.png", "target": 5})", {Op::Screenshot{}}},
      // A repeated key inside a step keeps its last value.
      {R"({"op": "click", "op": "screenshot"})", {Op::Screenshot{}}},
      {R"({"op": "click", "target": "A", "target": "B"})", {Op::Click{"B"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(one_step(c.step), c.op) << c.step;
  // name() gives back the op string of the parsed variant.
  EXPECT_EQ(one_step(R"({"op": "wait_for_text", "text": "x"})").name(), "wait_for_text");
}

TEST(IntentParse, StepsInArrayForm) {
  struct Case {
    std::string step;
    Op op;
  };
  // Fields are taken by position after the name, and optional ones may be cut from the end.
  // Hotkey's modifiers stay a nested list.
  const Case cases[] = {
      {R"(["type", "Search", "hello"])", {Op::Type{"Search", "hello"}}},
      {R"(["wait_for_text", "Done"])", {Op::WaitForText{"Done", true, 5000}}},
      {R"(["wait_for_text", "Done", false, 7])", {Op::WaitForText{"Done", false, 7}}},
      {R"(["wait_for_idle"])", {Op::WaitForIdle{3, 5000}}},
      {R"(["hotkey", ["Alt"], "F4"])", {Op::Hotkey{{"Alt"}, "F4"}}},
      {R"(["screenshot"])", {Op::Screenshot{}}},
  };
  for (const Case& c : cases) EXPECT_EQ(one_step(c.step), c.op) << c.step;
}

// The number one past the largest u64 and 3e4 both come back as floating point, so they are type
// faults, not value faults. A leading UTF-8 byte order mark is not skipped; it is reported as a
// missing value at column 1.
TEST(IntentParse, DocumentFaultsCarryLineAndColumn) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Columns count from 1 and mark the fault's position. For duplicates that is the key's opening
  // quote, for type and value faults the value's first character, and for a missing steps in "{}"
  // the closing brace.
  const Case cases[] = {
      {"{}", "invalid intent: parse: missing field `steps` at line 1 column 2"},
      {R"({"steps": [], "steps": []})",
       "invalid intent: parse: duplicate field `steps` at line 1 column 15"},
      {R"({"steps": [], "abort_if": null, "abort_if": 1})",
       "invalid intent: parse: duplicate field `abort_if` at line 1 column 33"},
      {R"({"steps": {}})",
       "invalid intent: parse: invalid type for field `steps`: map, expected a sequence at line 1 "
       "column 11"},
      {R"({"steps": [], "max_duration_ms": -1})",
       "invalid intent: parse: invalid value for field `max_duration_ms`: integer `-1`, expected "
       "u64 at line 1 column 34"},
      {R"({"steps": [], "max_duration_ms": 5000.0})",
       "invalid intent: parse: invalid type for field `max_duration_ms`: floating point `5000.0`, "
       "expected u64 at line 1 column 34"},
      {R"({"steps": [], "max_duration_ms": 3e4})",
       "invalid intent: parse: invalid type for field `max_duration_ms`: floating point `30000.0`, "
       "expected u64 at line 1 column 34"},
      {R"({"steps": [], "max_duration_ms": 18446744073709551616})",
       "invalid intent: parse: invalid type for field `max_duration_ms`: floating point "
       "`18446744073709551616.0`, expected u64 at line 1 column 34"},
      {R"({"steps": [], "max_duration_ms": "5"})",
       "invalid intent: parse: invalid type for field `max_duration_ms`: string \"5\", expected "
       "u64 at line 1 column 34"},
      {R"({"steps": [], "max_duration_ms": null})",
       "invalid intent: parse: invalid type for field `max_duration_ms`: null, expected u64 at "
       "line 1 column 34"},
      {R"({"steps": []} {})", "invalid intent: parse: trailing content at line 1 column 15"},
      {"{\n  \"steps\": [,]\n}", "invalid intent: parse: expected a value at line 2 column 13"},
      {R"({"steps": [] "x": 1})", "invalid intent: parse: expected `,` or `}` at line 1 column 14"},
      {R"({"steps": [],})", "invalid intent: parse: expected a string at line 1 column 14"},
      {R"({"steps": [])",
       "invalid intent: parse: unexpected end of input, expected `,` or `}` at line 1 column 13"},
      {"5",
       "invalid intent: parse: invalid type: integer `5`, expected struct RawIntent at line 1 "
       "column 1"},
      {"\"steps\"",
       "invalid intent: parse: invalid type: string \"steps\", expected struct RawIntent at line 1 "
       "column 1"},
      {"[]",
       "invalid intent: parse: invalid length 0, expected struct RawIntent with 4 elements at line "
       "1 column 1"},
      {"[[], null, null, 1, 2]",
       "invalid intent: parse: trailing content, expected struct RawIntent with 4 elements at line "
       "1 column 21"},
      {"[{}]",
       "invalid intent: parse: invalid type for field `steps`: map, expected a sequence at line 1 "
       "column 2"},
      {"[[], null, null, -5]",
       "invalid intent: parse: invalid value for field `max_duration_ms`: integer `-5`, expected "
       "u64 at line 1 column 18"},
      // A text fault wins over a step fault: the steps are looked at only after the text.
      {R"({"steps": [{"op": "x"}], "max_duration_ms": true})",
       "invalid intent: parse: invalid type for field `max_duration_ms`: boolean `true`, expected "
       "u64 at line 1 column 45"},
      {"\xEF\xBB\xBF{\"steps\": []}", "invalid intent: parse: expected a value at line 1 column 1"},
  };
  // Every message carries the "invalid intent: parse: " prefix, since all of them come from
  // reading the text.
  for (const Case& c : cases) EXPECT_EQ(fault(c.text), c.message) << c.text;
}

TEST(IntentParse, StepFaultsCarryTheIndex) {
  // The list from the unknown-variant fault, in variant_specs order.
  const std::string names =
      "`click`, `type`, `press`, `hotkey`, `wait_for_text`, `wait_until`, `wait_for_idle`, "
      "`navigate`, `focus_window`, `screenshot`";
  struct Case {
    std::string steps;
    std::string message;  // after "invalid intent: "
  };
  // In the second case step 2 is the first bad one, so the 5 at index 3 is never looked at. {"op":
  // "type", "text": 5, "target": 6} reports target because keys are visited in ascending order.
  // Array-form lengths count the elements after the name, and the expected count includes the
  // optional fields.
  const Case cases[] = {
      {R"({"op": "click"})", "step 0: missing field `target`"},
      {R"({"op": "screenshot"}, {"op": "screenshot"}, {"op": "click"}, 5)",
       "step 2: missing field `target`"},
      {R"({"op": "Click", "target": "OK"})",
       "step 0: unknown variant `Click`, expected one of " + names},
      {R"({"target": "OK"})", "step 0: missing field `op`"},
      {R"({"op": 3})",
       "step 0: invalid type for field `op`: integer `3`, expected variant identifier"},
      {R"("click")", "step 0: invalid type: string \"click\", expected internally tagged enum Op"},
      {"null", "step 0: invalid type: null, expected internally tagged enum Op"},
      {R"({"op": "type", "text": 5})",
       "step 0: invalid type for field `text`: integer `5`, expected a string"},
      {R"({"op": "type"})", "step 0: missing field `target`"},
      {R"({"op": "type", "target": "A"})", "step 0: missing field `text`"},
      {R"({"op": "type", "text": 5, "target": 6})",
       "step 0: invalid type for field `target`: integer `6`, expected a string"},
      {R"({"op": "click", "target": null})",
       "step 0: invalid type for field `target`: null, expected a string"},
      {R"({"op": "hotkey", "modifiers": "Ctrl", "key": "c"})",
       "step 0: invalid type for field `modifiers`: string \"Ctrl\", expected a sequence"},
      {R"({"op": "hotkey", "modifiers": ["Ctrl", 1], "key": "c"})",
       "step 0: invalid type for field `modifiers`: integer `1`, expected a string"},
      {R"({"op": "wait_for_text", "text": "x", "appears": null})",
       "step 0: invalid type for field `appears`: null, expected a boolean"},
      {R"({"op": "wait_for_text", "text": "x", "appears": "false"})",
       "step 0: invalid type for field `appears`: string \"false\", expected a boolean"},
      {R"({"op": "wait_for_text", "text": "x", "timeout_ms": -1})",
       "step 0: invalid value for field `timeout_ms`: integer `-1`, expected u64"},
      {R"({"op": "wait_until", "condition": 1, "timeout_ms": 5000.0})",
       "step 0: invalid type for field `timeout_ms`: floating point `5000.0`, expected u64"},
      {R"({"op": "wait_for_idle", "timeout_ms": 5e3})",
       "step 0: invalid type for field `timeout_ms`: floating point `5000.0`, expected u64"},
      {R"({"op": "wait_for_idle", "stable_frames": 4294967296})",
       "step 0: invalid value for field `stable_frames`: integer `4294967296`, expected u32"},
      {R"({"op": "wait_for_idle", "stable_frames": -1})",
       "step 0: invalid value for field `stable_frames`: integer `-1`, expected u32"},
      {R"({"op": "wait_for_idle", "stable_frames": 3.0})",
       "step 0: invalid type for field `stable_frames`: floating point `3.0`, expected u32"},
      {R"({"op": "wait_until"})", "step 0: missing field `condition`"},
      {"[]", "step 0: missing field `op`"},
      {"[3]", "step 0: invalid type for field `op`: integer `3`, expected variant identifier"},
      {R"(["click"])",
       "step 0: invalid length 0, expected struct variant Op::Click with 1 element"},
      {R"(["click", "OK", "extra"])",
       "step 0: invalid length 2, expected struct variant Op::Click with 1 element"},
      {R"(["type", "A"])",
       "step 0: invalid length 1, expected struct variant Op::Type with 2 elements"},
      {R"(["type", 1])", "step 0: invalid type for field `target`: integer `1`, expected a string"},
      {R"(["press"])",
       "step 0: invalid length 0, expected struct variant Op::Press with 1 element"},
      {R"(["hotkey", []])",
       "step 0: invalid length 1, expected struct variant Op::Hotkey with 2 elements"},
      {R"(["wait_for_text"])",
       "step 0: invalid length 0, expected struct variant Op::WaitForText with 3 elements"},
      {R"(["wait_until"])",
       "step 0: invalid length 0, expected struct variant Op::WaitUntil with 2 elements"},
      {R"(["navigate"])",
       "step 0: invalid length 0, expected struct variant Op::Navigate with 1 element"},
      {R"(["focus_window"])",
       "step 0: invalid length 0, expected struct variant Op::FocusWindow with 1 element"},
      {R"(["screenshot", 1])",
       "step 0: invalid length 1, expected struct variant Op::Screenshot with 0 elements"},
      {R"(["wait_for_idle", 1, 2, 3])",
       "step 0: invalid length 3, expected struct variant Op::WaitForIdle with 2 elements"},
  };
  for (const Case& c : cases) {
    // Each case becomes the content of the steps array.
    EXPECT_EQ(fault(R"({"steps": [)" + c.steps + "]}"), "invalid intent: " + c.message) << c.steps;
  }
}

TEST(IntentParse, RulesAreValidatedAfterTheSteps) {
  struct Case {
    std::string text;
    std::string message;
  };
  // A step fault wins over a bad abort_if. abort_if is checked before retry_if even when retry_if
  // comes first in the text. Validator messages carry only the "invalid intent: " prefix, with no
  // parse or step part.
  const Case cases[] = {
      {R"({"steps": [], "abort_if": [1, 2]})", "invalid intent: bare arrays not allowed"},
      {R"({"steps": [], "retry_if": {"nope": []}})", "invalid intent: unknown operator: nope"},
      {R"({"steps": [{"op": "press"}], "abort_if": [1]})",
       "invalid intent: step 0: missing field `key`"},
      {R"({"retry_if": {"!": []}, "abort_if": {"==": [1]}, "steps": []})",
       "invalid intent: == expects 2 args"},
      {R"([[], null, {"!": true}])", "invalid intent: ! expects array"},
  };
  for (const Case& c : cases) EXPECT_EQ(fault(c.text), c.message) << c.text;
  // A wait_until condition is not validated while reading.
  EXPECT_EQ(fault(R"({"steps": [{"op": "wait_until", "condition": {"nope": 1}}]})"), "<ok>");
}

TEST(IntentParse, NestingLimitCoversEverythingRead) {
  // The document is level 1, the steps array 2, a step 3.
  const auto step_with = [](int levels) {
    // The outermost bracket of nested(levels) sits at level 4, inside the step object at level 3.
    return R"({"steps": [{"op": "screenshot", "x": )" + nested(levels) + "}]}";
  };
  // 124 arrays inside the step object reach 3 + 124 = 127, the deepest allowed; 125 arrays reach
  // 128.
  EXPECT_EQ(fault(step_with(124)), "<ok>");
  EXPECT_EQ(fault(step_with(125)),
            "invalid intent: parse: nesting deeper than 127 levels at line 1 column 162");
  // A rule object is level 2; `var` leaves its argument unchecked, so any depth is valid.
  const auto vars = [](int levels) {
    std::string rule = "null";
    for (int i = 0; i < levels; ++i) rule = R"({"var": )" + rule + "}";
    return rule;
  };
  // 126 var objects starting at level 2 end at level 127; a 127th object reaches 128.
  EXPECT_EQ(fault(R"({"steps": [], "abort_if": )" + vars(126) + "}"), "<ok>");
  EXPECT_EQ(fault(R"({"steps": [], "abort_if": )" + vars(127) + "}"),
            "invalid intent: parse: nesting deeper than 127 levels at line 1 column 1035");
  // In the positional form the rule also starts at level 2, so the same count fails.
  EXPECT_EQ(fault(R"([[], null, )" + vars(127) + "]"),
            "invalid intent: parse: nesting deeper than 127 levels at line 1 column 1020");
  // Values skipped at the top level are not held to the limit, nor to the range of a double.
  EXPECT_EQ(fault(R"({"steps": [], "x": 1e400})"), "<ok>");
  EXPECT_EQ(fault(R"({"x": [-1e400, {"steps": 1e999}], "steps": []})"), "<ok>");
  // A skipped value 100000 levels deep passes, so skipping counts no levels.
  EXPECT_EQ(fault(R"({"note": )" + nested(100'000) + R"(, "steps": []})"), "<ok>");
  // The extra unclosed '[' swallows "steps" as an array element. The colon after it, at 10 +
  // 200000 + 10 = column 200020, is where the array expected a comma or its close.
  EXPECT_EQ(fault(R"({"note": [)" + nested(100'000) + R"(, "steps": []})"),
            "invalid intent: parse: expected `,` or `]` at line 1 column 200020");
}

}  // namespace
}  // namespace orvik
