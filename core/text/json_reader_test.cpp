/*
 * Tests the JSON reader through four functions. read_json builds an nlohmann value or returns a
 * fault message naming what went wrong, with line and column. JsonReader::skip_value checks one
 * value's syntax without building anything and takes an optional depth limit. describe_json words
 * a value for type faults, and decimal_to_double converts number text. read_fault folds a
 * read_json result into one string, so a case table can compare success and fault text alike.
 */
#include "core/text/json_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/nested_json.hpp"

namespace orvik {
namespace {

using nlohmann::json;

using test::nested;

std::string read_fault(std::string_view text) {
  auto r = read_json(text);
  return r ? "<ok>" : r.error();
}

TEST(JsonReader, NumbersKeepTheirForm) {
  struct Case {
    std::string_view text;
    json::value_t type;
    std::string dumped;
  };
  // Integers keep an integer type while they fit: "-0" still reads as unsigned 0, and a value one
  // past the unsigned 64-bit maximum or one below the signed minimum falls back to a double. An
  // exponent too small for a double reads as zero and keeps its sign, so "-1E-400" dumps as
  // "-0.0".
  const Case cases[] = {
      {"0", json::value_t::number_unsigned, "0"},
      {"-0", json::value_t::number_unsigned, "0"},
      {"-1", json::value_t::number_integer, "-1"},
      {"18446744073709551615", json::value_t::number_unsigned, "18446744073709551615"},
      {"18446744073709551616", json::value_t::number_float, "1.8446744073709552e+19"},
      {"-9223372036854775808", json::value_t::number_integer, "-9223372036854775808"},
      {"-9223372036854775809", json::value_t::number_float, "-9.223372036854776e+18"},
      {"5000.0", json::value_t::number_float, "5000.0"},
      {"5e3", json::value_t::number_float, "5000.0"},
      {"-0.0", json::value_t::number_float, "-0.0"},
      {"1e-400", json::value_t::number_float, "0.0"},
      {"-1E-400", json::value_t::number_float, "-0.0"},
      {"0.000001e+3", json::value_t::number_float, "0.001"},
  };
  for (const Case& c : cases) {
    auto v = read_json(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error();
    EXPECT_EQ(v->type(), c.type) << c.text;
    EXPECT_EQ(v->dump(), c.dumped) << c.text;
  }
}

TEST(JsonReader, FaultsNameWhatAndWhere) {
  struct Case {
    std::string_view text;
    std::string message;
  };
  // Columns count characters, not bytes: in the two-line case "é" takes two bytes, yet `tru` is at
  // column 8, one per character after the two leading spaces. Number faults point at the number's
  // first character, escape faults at the backslash, control and UTF-8 faults at the offending
  // byte, and an unclosed string just past the text. A byte-order mark is refused here, unlike in
  // json_text_acceptable.
  const Case cases[] = {
      {"", "unexpected end of input, expected a value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected a value at line 1 column 1"},  // no byte-order mark
      {"[1,]", "expected a value at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1,}", "expected a string at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\n  \"é\": tru\n}", "expected a value at line 2 column 8"},
      {"[01]", "invalid number at line 1 column 2"},
      {"[1.]", "invalid number at line 1 column 2"},
      {"[-]", "invalid number at line 1 column 2"},
      {"[+1]", "expected a value at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 1"},
      {"-1e400", "number out of range at line 1 column 1"},
      {"NaN", "expected a value at line 1 column 1"},
      {"\"a\tb\"", "control character in string at line 1 column 3"},
      {"\"\\x\"", "invalid escape in string at line 1 column 2"},
      {"\"\\ud800\"", "unpaired surrogate in \\u escape at line 1 column 2"},
      {"\"\\udc00\"", "unpaired surrogate in \\u escape at line 1 column 2"},
      {"\"\\u12g4\"", "invalid \\u escape at line 1 column 2"},
      {"\"a\xC3\"", "invalid UTF-8 in string at line 1 column 3"},
      {"\"\xED\xA0\x80\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"abc", "unexpected end of input in string at line 1 column 5"},
      {"{} x", "trailing content at line 1 column 4"},
      {std::string_view("[\0]", 3), "expected a value at line 1 column 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_fault(c.text), c.message) << c.text;
}

TEST(JsonReader, StringsDecodeEscapesAndKeepUtf8) {
  auto v = read_json(R"(["\"\\\/\b\f\n\r\t", "\u00e9\ud83d\ude00", "é😀", "\ufffd"])");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ((*v)[0], "\"\\/\b\f\n\r\t");
  EXPECT_EQ((*v)[1], "é😀");
  EXPECT_EQ((*v)[2], "é😀");
  EXPECT_EQ((*v)[3], "\xEF\xBF\xBD");
}

TEST(JsonReader, RepeatedKeyKeepsTheLastValue) {
  auto v = read_json(R"({"b": 1, "a": 2, "b": 3})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->dump(), R"({"a":2,"b":3})");
}

TEST(JsonReader, NestingStopsAtTheLimit) {
  EXPECT_EQ(read_fault(nested(127)), "<ok>");
  EXPECT_EQ(read_fault(nested(127, "{\"k\":", "}", "1")), "<ok>");
  // The fault names column 128, where the opener that would be level 128 stands. A million levels
  // fails at the same column, so reading stops at the first excess opener instead of scanning on.
  EXPECT_EQ(read_fault(nested(128)), "nesting deeper than 127 levels at line 1 column 128");
  EXPECT_EQ(read_fault(nested(1'000'000)), "nesting deeper than 127 levels at line 1 column 128");
}

TEST(JsonReader, SkippingHasNoDepthLimitAndChecksSyntax) {
  for (const std::string& text :
       {nested(200'000), nested(100'000, "{\"a\":[", "]}", "0"),
        std::string(R"({"a": [1, "x", {}], "b": null})"),
        std::string(R"([1e400, -1e999, 123456789012345678901234567890])")}) {
    JsonReader reader(text);
    // With no options, skip_value has no depth limit and builds no numbers, so 200,000 levels and
    // numbers past the double range pass. Afterwards peek_token returns '\0' and at_end holds.
    ASSERT_TRUE(reader.skip_value());
    EXPECT_EQ(reader.peek_token(), '\0');
    EXPECT_TRUE(reader.at_end());
  }
  for (std::string_view bad :
       {"[1,]", "{\"a\":1,}", "[[]", "{\"a\" 1}", "[\"\\q\"]", "{1:2}", "[01]", "[1e]", "[-]"}) {
    JsonReader reader(bad);
    EXPECT_FALSE(reader.skip_value()) << bad;
  }
}

TEST(JsonReader, SkippingUnderALimitRefusesDeeperNesting) {
  const auto skip_fault = [](std::string_view text, int limit) -> std::string {
    JsonReader reader(text);
    auto r = reader.skip_value({.max_depth = limit});
    return r ? "<ok>" : r.error();
  };
  EXPECT_EQ(skip_fault(nested(127), 127), "<ok>");
  EXPECT_EQ(skip_fault("[" + nested(126) + "," + nested(126, "{\"k\":", "}", "0") + "]", 127),
            "<ok>");
  EXPECT_EQ(skip_fault(nested(128), 127), "nesting deeper than 127 levels at line 1 column 128");
  // Under a limit of 2 the third opener is refused: each `{"k":` takes five columns, so the
  // openers stand at columns 1, 6 and 11.
  EXPECT_EQ(skip_fault(nested(3, "{\"k\":", "}", "1"), 2),
            "nesting deeper than 2 levels at line 1 column 11");
}

TEST(JsonReader, LongArraysAreFine) {
  std::string text = "[";
  for (int i = 0; i < 300'000; ++i) text += "[0],";
  text += "1]";
  auto v = read_json(text);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->size(), 300'001u);
}

TEST(JsonReader, DescribesValuesForTypeFaults) {
  EXPECT_EQ(describe_json(json(nullptr)), "null");
  EXPECT_EQ(describe_json(json(true)), "boolean `true`");
  EXPECT_EQ(describe_json(json(uint64_t{7})), "integer `7`");
  EXPECT_EQ(describe_json(json(int64_t{-7})), "integer `-7`");
  EXPECT_EQ(describe_json(json(5000.0)), "floating point `5000.0`");
  EXPECT_EQ(describe_json(json(1e300)), "floating point `1e+300`");
  EXPECT_EQ(describe_json(json("a\"b")), "string \"a\\\"b\"");
  EXPECT_EQ(describe_json(json::array()), "sequence");
  EXPECT_EQ(describe_json(json::object()), "map");
}

TEST(JsonReader, DecimalTextBeyondDoubleRangeSaturates) {
  // Out-of-range text saturates instead of failing: overflow gives a signed infinity and underflow
  // a zero that keeps its sign. Only text that is not a number, such as "1x" or an empty string,
  // gives no value.
  EXPECT_EQ(decimal_to_double("1e999"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(decimal_to_double("-123456789e999"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(decimal_to_double("0.0000001e-999"), 0.0);
  EXPECT_TRUE(std::signbit(*decimal_to_double("-1e-999")));
  EXPECT_EQ(decimal_to_double("12"), 12.0);
  EXPECT_FALSE(decimal_to_double("1x"));
  EXPECT_FALSE(decimal_to_double(""));
}

}  // namespace
}  // namespace orvik
