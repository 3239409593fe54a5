/*
 * Tests the JsonLogic evaluator and validator. Rules are written as JSON text and read with
 * read_json. Each dumped result or error text is then compared with an expected string. Most cases
 * run against one shared data document. One test builds its data in code to reach a number form
 * the reader does not produce. The tables cover equality, number reading in comparisons, logic
 * operators, in/contains/var, literals and shape faults, validation wording, and the gap between
 * validation and evaluation around var.
 */
#include "intent/jsonlogic.hpp"

#include <gtest/gtest.h>

#include "core/text/json_reader.hpp"

namespace orvik {
namespace {

using nlohmann::json;

// A read failure is recorded as a test failure and yields null, so the rest of the table still
// runs.
json read(std::string_view text) {
  auto v = read_json(text);
  EXPECT_TRUE(v) << text << ": " << v.error();
  return v ? *v : json();
}

// Built once on first use and shared by every case. It holds nested objects, empty keys, a mixed
// list, a large integer, and ints beside floats of equal value.
const json& run_data() {
  static const json data = read(
      R"({"last_error": "op failed: Timeout after 5000ms", "last_op_index": 2, "extra": null,
          "a": {"b": {"c": 7}, "s": "text", "": {"": "empty keys"}},
          "list": ["a", 1, 1.5, [1], {"k": [2]}], "big": 9007199254740993,
          "ints": [1, -1, 0], "floats": [1.0, -1.0, -0.0], "e": ""})");
  return data;
}

// Every rule is written as JSON text, so the number forms are the reader's.
std::string eval_text(std::string_view rule) {
  // Renders a success as its dump and a failure as prefixed error text, so every outcome compares
  // as one string.
  auto value = jsonlogic_eval(read(rule), run_data());
  return value ? value->dump() : "error: " + value.error().text();
}

// Gives "valid" or the validator's failure text.
std::string validate_text(std::string_view rule) {
  auto valid = jsonlogic_validate(read(rule));
  return valid ? "valid" : valid.error().text();
}

// One table row: the rule text and the expected dump or error.
struct Case {
  std::string_view rule;
  std::string_view result;
};

// ints against floats is false because nested unsigned 1 and float 1.0 differ in form. At the top
// level, 0 == -0.0 and 1 == 1.0 hold. Strings compare case-sensitively, and null is not false.
TEST(JsonLogicEval, EqualityByValueAtTopAndByFormWhenNested) {
  const Case cases[] = {
      {R"({"==": [1, 1.0]})", "true"},
      {R"({"==": ["1", 1]})", "false"},
      {R"({"==": [null, false]})", "false"},
      {R"({"!=": [null, false]})", "true"},
      {R"({"==": [null, null]})", "true"},
      {R"({"==": [0, -0.0]})", "true"},
      {R"({"==": [-1, -1.0]})", "true"},
      {R"({"==": [18446744073709551615, 1.8446744073709552e19]})", "true"},
      // Both sides become the same double.
      {R"({"==": [{"var": "big"}, 9007199254740992]})", "true"},
      {R"({"==": [{"var": "ints"}, {"var": "ints"}]})", "true"},
      {R"({"==": [{"var": "ints"}, {"var": "floats"}]})", "false"},
      {R"({"==": [{"var": "a"}, {"var": "a"}]})", "true"},
      {R"({"==": [{"var": "a.b"}, {"var": "a"}]})", "false"},
      {R"({"==": [{"var": "list"}, {"var": "list"}]})", "true"},
      {R"({"==": ["abc", "abc"]})", "true"},
      {R"({"==": ["abc", "ABC"]})", "false"},
      {R"({"!=": [true, 1]})", "true"},
  };
  // The rule text is streamed on failure so the failing row is named.
  for (const Case& c : cases) EXPECT_EQ(eval_text(c.rule), c.result) << c.rule;
}

TEST(JsonLogicEval, NestedNumbersCompareByForm) {
  // Numbers built in code can carry an int64 form that text never produces; z checks that it still
  // compares as unsigned. n and p are both float, so -0.0 matches 0.0. big1 and big2 are both
  // unsigned and are compared as uint64, so they differ.
  const json data = {{"x", json::array({json(uint64_t{1})})},
                     {"y", json::array({json(1.0)})},
                     {"z", json::array({json(int64_t{1})})},  // built in code: still unsigned form
                     {"n", json::array({json(-0.0)})},
                     {"p", json::array({json(0.0)})},
                     {"big1", json::array({json(uint64_t{9007199254740993u})})},
                     {"big2", json::array({json(uint64_t{9007199254740992u})})}};
  // Builds {"==": [{"var": a}, {"var": b}]} and treats an evaluation error as not equal.
  const auto eq = [&](const std::string& a, const std::string& b) {
    auto v =
        jsonlogic_eval(read(R"({"==": [{"var": ")" + a + R"("}, {"var": ")" + b + "\"}]}"), data);
    return v && *v == json(true);
  };
  EXPECT_FALSE(eq("x", "y"));
  EXPECT_TRUE(eq("x", "z"));
  EXPECT_TRUE(eq("n", "p"));
  EXPECT_FALSE(eq("big1", "big2"));
}

// Ordering reads strings through number_from_text. "10" is 10, so "10" < 9 is false. "a" and "b"
// are both 0, so < is false and <= true. A list reads as 0, so >= 0 holds. The two large unsigned
// values round to the same double, so < is false.
TEST(JsonLogicEval, ComparisonsReadNumbers) {
  const Case cases[] = {
      {R"({"<": ["10", 9]})", "false"},
      {R"({"<": ["9", 10]})", "true"},
      {R"({"<": ["a", "b"]})", "false"},
      {R"({"<=": ["a", "b"]})", "true"},
      {R"({"<": [true, 2]})", "true"},
      {R"({"<": [false, true]})", "true"},
      {R"({"<": [null, 1]})", "true"},
      {R"({">=": [{"var": "list"}, 0]})", "true"},
      {R"({">": [" 5", 2]})", "false"},  // no surrounding blanks: reads as 0
      {R"({">": ["5 ", 2]})", "false"},
      {R"({">": ["+5", 2]})", "true"},
      {R"({">": ["5.", 2]})", "true"},
      {R"({">": [".5e1", 2]})", "true"},
      {R"({">": ["1e999", 1e300]})", "true"},
      {R"({"<": ["-1e999", -1e300]})", "true"},
      {R"({">": ["0x10", 2]})", "false"},
      {R"({">": ["5e", 2]})", "false"},
      {R"({">": ["Infinity", 1e308]})", "true"},
      {R"({"<": ["-inf", -1e308]})", "true"},
      {R"({"<": ["NaN", 1]})", "false"},
      {R"({">": ["nan", 1]})", "false"},
      {R"({"<=": ["nan", "nan"]})", "false"},
      {R"({">=": ["NAN", 0]})", "false"},
      {R"j({"<": ["nan(1)", 1]})j", "true"},  // not a number: 0
      {R"({"<": [-0.0, 0]})", "false"},
      {R"({"<=": [-0.0, 0]})", "true"},
      {R"({"<": [18446744073709551615, 18446744073709551614]})", "false"},
      {R"({"<": [-9223372036854775808, -9223372036854775807]})", "false"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval_text(c.rule), c.result) << c.rule;
}

// && and || stop early, so an unknown operator after the deciding value is never evaluated. !
// reads only its first argument, so a bad second one is ignored. A wrong argument kind names the
// operator.
TEST(JsonLogicEval, LogicShortCircuitsAndYieldsBooleans) {
  const Case cases[] = {
      {R"({"&&": []})", "true"},
      {R"({"||": []})", "false"},
      {R"({"&&": [1, "x"]})", "true"},
      {R"({"||": [0, ""]})", "false"},
      {R"({"||": [0, "x"]})", "true"},
      {R"({"&&": [false, {"nope": []}]})", "false"},
      {R"({"&&": [true, {"nope": []}]})", "error: unknown operator: nope"},
      {R"({"||": [1, {"nope": []}]})", "true"},
      {R"({"!": []})", "true"},
      {R"({"!": [0, {"nope": []}]})", "true"},
      {R"({"!": [{"var": "e"}]})", "true"},
      {R"({"!": [{"var": "a"}]})", "false"},
      {R"({"!": [-0.0]})", "true"},
      {R"({"!": [{"var": "extra"}]})", "true"},
      {R"({"!": true})", "error: ! expects array"},
      {R"({"&&": {}})", "error: && expects array"},
      {R"({"||": 1})", "error: || expects array"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval_text(c.rule), c.result) << c.rule;
}

// in searches arrays by loose equality and strings by case-sensitive substring; on null it is
// false. A literal array argument fails as a non-operator. var follows object keys only, so
// "list.0" is null, and its array form ignores the second element.
TEST(JsonLogicEval, InContainsAndVar) {
  const Case cases[] = {
      {R"({"in": ["Timeout", {"var": "last_error"}]})", "true"},
      {R"({"in": ["timeout", {"var": "last_error"}]})", "false"},
      {R"({"in": ["", {"var": "last_error"}]})", "true"},
      {R"({"in": ["x", {"var": "extra"}]})", "false"},
      {R"({"in": [1.0, {"var": "list"}]})", "true"},
      {R"({"in": ["1", {"var": "list"}]})", "false"},
      {R"({"in": ["a", {"var": "list"}]})", "true"},
      {R"({"in": [1, ["a", 1]]})", "error: expected operator object"},
      {R"({"in": [{"var": "a.b"}, {"var": "list"}]})", "false"},
      {R"({"contains": [{"var": "last_error"}, "op failed"]})", "true"},
      {R"({"contains": ["abc", "B"]})", "false"},
      {R"({"contains": [{"var": "list"}, "a"]})", "false"},
      {R"({"contains": ["abc", ""]})", "true"},
      {R"({"var": "last_op_index"})", "2"},
      {R"({"var": "a.b.c"})", "7"},
      {R"({"var": "a.s.x"})", "null"},
      {R"({"var": "a..x"})", "null"},
      {R"({"var": "a.."})", "\"empty keys\""},
      {R"({"var": "list.0"})", "null"},
      {R"({"var": "missing"})", "null"},
      {R"({"var": ["last_error", "none"]})", "\"op failed: Timeout after 5000ms\""},
      {R"({"var": ["missing", "none"]})", "null"},
      {R"({"var": ["e"]})", "\"\""},
      {R"({"var": 7})", "error: var expects string"},
      {R"({"var": []})", "error: var expects string"},
      {R"({"var": null})", "error: var expects string"},
      {R"({"var": {}})", "error: var expects string"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval_text(c.rule), c.result) << c.rule;
  // The empty path, and a first element that is not a path, give the whole data.
  EXPECT_EQ(eval_text(R"({"var": ""})"), run_data().dump());
  EXPECT_EQ(eval_text(R"({"var": [7]})"), run_data().dump());
}

// Literals come back unchanged, including a string that matches a data key and the largest uint64.
// Each shape fault has its own wording, and faults in arguments are met left to right.
TEST(JsonLogicEval, LiteralsAndShapeFaults) {
  const Case cases[] = {
      {"null", "null"},
      {"\"last_error\"", "\"last_error\""},  // a string is never a variable
      {"-0.0", "-0.0"},
      {"18446744073709551615", "18446744073709551615"},
      {"[true]", "error: expected operator object"},
      {"{}", "error: expected operator object"},
      {R"({"==": [1, 1], "!": [1]})", "error: expected operator object"},
      {R"({"Var": "x"})", "error: unknown operator: Var"},
      {R"({"==": [1]})", "error: binary op expects 2 args"},
      {R"({"<": [1, 2, 3]})", "error: binary op expects 2 args"},
      {R"({"==": 1})", "error: expects array"},
      {R"({">=": "x"})", "error: expects array"},
      {R"({"in": 1})", "error: in expects array"},
      {R"({"in": [1]})", "error: in expects 2 args"},
      {R"({"contains": null})", "error: contains expects array"},
      {R"({"contains": [1, 2, 3]})", "error: contains expects 2 args"},
      // Arguments are evaluated left to right; the first fault ends the evaluation.
      {R"({"==": [{"a": 1}, {"b": 1}]})", "error: unknown operator: a"},
      {R"({"contains": [{"var": 1}, {"b": 1}]})", "error: var expects string"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval_text(c.rule), c.result) << c.rule;
  // Checks the full message as well as the bare text, to show the IntentError wrapping.
  auto failed = jsonlogic_eval(read("[1]"), run_data());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "invalid intent: expected operator object");
}

// Validation rejects shapes that evaluation allows: ! with zero or two arguments, and literal
// arrays inside arguments. Its wording names the operator even for comparisons, and it never
// inspects var arguments.
TEST(JsonLogicValidate, StricterShapeRulesWithOwnWording) {
  const Case cases[] = {
      {"null", "valid"},
      {"\"x\"", "valid"},
      {R"({"var": 7})", "valid"},
      {R"({"var": {"nope": 1}})", "valid"},
      {R"({"&&": []})", "valid"},
      {R"({"!": [{"in": ["a", {"var": "list"}]}]})", "valid"},
      {"[true]", "bare arrays not allowed"},
      {"{}", "operator object must have one key"},
      {R"({"==": [1, 1], "!": [1]})", "operator object must have one key"},
      {R"({"nope": 1})", "unknown operator: nope"},
      {R"({"!": true})", "! expects array"},
      {R"({"!": []})", "! expects 1 arg"},
      {R"({"!": [0, {"nope": []}]})", "! expects 1 arg"},
      {R"({"&&": 1})", "&& expects array"},
      {R"({"||": [true, {"nope": 1}]})", "unknown operator: nope"},
      {R"({"==": 1})", "== expects array"},
      {R"({"==": [1]})", "== expects 2 args"},
      {R"({">=": [1, 2, 3]})", ">= expects 2 args"},
      {R"({"in": [1, ["a", 1]]})", "bare arrays not allowed"},
      {R"({"contains": "x"})", "contains expects array"},
      {R"({"in": [1]})", "in expects 2 args"},
      // Depth first, left to right.
      {R"({"&&": [{"!": []}, {"nope": 1}]})", "! expects 1 arg"},
      {R"({"&&": [{"||": [{"x": 1}]}, {"!": []}]})", "unknown operator: x"},
  };
  for (const Case& c : cases) EXPECT_EQ(validate_text(c.rule), c.result) << c.rule;
}

TEST(JsonLogicEval, ValidRulesFailOnlyOnVarArguments) {
  // Both rules pass validation only because var arguments are not checked, yet evaluation then
  // fails on them.
  for (std::string_view rule : {R"({"!": [{"var": 1}]})", R"({"in": [{"var": {}}, "x"]})"}) {
    EXPECT_EQ(validate_text(rule), "valid");
    EXPECT_EQ(eval_text(rule), "error: var expects string");
  }
}

}  // namespace
}  // namespace orvik
