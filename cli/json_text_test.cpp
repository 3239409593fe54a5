/*
 * Pins the exact bytes of the hand-written JSON text: string escapes, the pretty layout of both
 * object kinds, number forms, the one-line templates, and the Output sink's newline and failure
 * rules. Expected strings are spelled out in full, so any change to spacing, key order or escaping
 * fails here.
 */
#include "cli/json_text.hpp"

#include <gtest/gtest.h>

#include "cli/output.hpp"

namespace orvik::cli {
namespace {

TEST(JsonText, StringEscapes) {
  // The slash stays unescaped, DEL and valid non-ASCII pass through as is, and the invalid byte
  // 0xff becomes the three bytes of U+FFFD.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x1b[0m", R"("\u001b[0m")"},
      {"\x7f", "\"\x7f\""},
      {"\xc3\x89"
       "diteur \xf0\x9f\x98\x80",
       "\"\xc3\x89"
       "diteur \xf0\x9f\x98\x80\""},
      {"/", R"("/")"},
      {"bad\xff", "\"bad\xef\xbf\xbd\""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(json_string(in), want) << in;
}

TEST(JsonText, PrettyDocuments) {
  EXPECT_EQ(pretty_json(nlohmann::json::array()), "[]");
  EXPECT_EQ(pretty_json(nlohmann::json::object()), "{}");
  nlohmann::json windows = nlohmann::json::array();
  windows.push_back({{"pid", 7}, {"name", "T\tab"}, {"focused", true}});
  EXPECT_EQ(pretty_json(windows),
            "[\n  {\n    \"focused\": true,\n    \"name\": \"T\\tab\",\n    \"pid\": 7\n  }\n]");
  // ordered_json keeps seq, added, nested, and z before a, in insertion order, unlike the sorted
  // windows object above.
  nlohmann::ordered_json delta;
  delta["seq"] = 0;
  delta["added"] = nlohmann::ordered_json::array();
  delta["nested"] = {{"z", nullptr}, {"a", {1, -2}}};
  EXPECT_EQ(pretty_json(delta),
            "{\n  \"seq\": 0,\n  \"added\": [],\n  \"nested\": {\n    \"z\": null,\n    \"a\": [\n"
            "      1,\n      -2\n    ]\n  }\n}");
  // Keys sort by bytes: upper case before lower case, ASCII before non-ASCII.
  EXPECT_EQ(pretty_json(nlohmann::json{{"b", 1}, {"B", 2}, {"\xc3\xa9", 3}}),
            "{\n  \"B\": 2,\n  \"b\": 1,\n  \"\xc3\xa9\": 3\n}");
}

TEST(JsonText, NumbersKeepTheirKindFloatsShortestNonFiniteNull) {
  // Each value is checked through both json and ordered_json. The cases cover integer-looking
  // floats gaining ".0", exponent forms at 1e15 and 1e21 against 123456789012.0 written in full,
  // the smallest subnormal, and both integer extremes.
  const std::pair<nlohmann::json, std::string> cases[] = {
      {static_cast<double>(0.95f), "0.949999988079071"},
      {0.5, "0.5"},
      {1.0, "1.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {-3.0, "-3.0"},
      {1e15, "1e+15"},
      {123456789012.0, "123456789012.0"},
      {1e21, "1e+21"},
      {5e-324, "5e-324"},
      {std::nan(""), "null"},
      {HUGE_VAL, "null"},
      {-HUGE_VAL, "null"},
      {1, "1"},
      {-1, "-1"},
      {0, "0"},
      {uint64_t{18446744073709551615u}, "18446744073709551615"},
      {int64_t{-9223372036854775807 - 1}, "-9223372036854775808"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(pretty_json(value), text) << text;
    EXPECT_EQ(pretty_json(nlohmann::ordered_json(value)), text) << text;
  }
  // Inside documents too, parsed floats included.
  EXPECT_EQ(pretty_json(nlohmann::json::parse(R"({"a": [1.0, 1, -0.0, 2e0]})")),
            "{\n  \"a\": [\n    1.0,\n    1,\n    -0.0,\n    2.0\n  ]\n}");
}

TEST(JsonText, OneLineTemplates) {
  EXPECT_EQ(kOkLine, R"({"ok":true})");
  EXPECT_EQ(launch_line(4242), R"({"pid":4242})");
  EXPECT_EQ(file_write_line(12, "C:\\tmp\\a \"b\".png"),
            R"({"ok":true,"bytes":12,"path":"C:\\tmp\\a \"b\".png"})");
  EXPECT_EQ(snapshot_line("QUJD", 3), R"({"jpeg_base64":"QUJD","size_bytes":3})");
}

TEST(Output, ResultsEndWithNewlineAndFailedStdoutIsFatal) {
  // StringOutput collects stdout and stderr in strings. line and document add the newline, error
  // writes its text as given, and fail_out makes the next stdout write throw StdoutFailed.
  StringOutput out;
  out.line(kOkLine);
  out.document(nlohmann::json::array());
  out.error("e\n");
  EXPECT_EQ(out.out, "{\"ok\":true}\n[]\n");
  EXPECT_EQ(out.err, "e\n");
  StringOutput broken;
  broken.fail_out = true;
  EXPECT_THROW(broken.line(kOkLine), StringOutput::StdoutFailed);
}

}  // namespace
}  // namespace orvik::cli
