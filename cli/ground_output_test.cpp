/*
 * Pins the exact output of the ground helpers: mode parsing, confidence widening, the find and act
 * documents printed through pretty_json, the field-list splitter and the title match. Each test
 * pairs the common case with edge inputs such as case changes, empty strings, non-finite floats
 * and Unicode white space.
 */
#include "cli/ground_output.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "cli/json_text.hpp"

namespace orvik::cli {
namespace {

TEST(GroundOutput, DispatchModeIsAnExactCaseSensitiveMatch) {
  EXPECT_EQ(parse_dispatch_mode("deliberate"), DispatchMode::Deliberate);
  EXPECT_EQ(parse_dispatch_mode("instant_only"), DispatchMode::InstantOnly);
  for (std::string_view other :
       {"instant", "", "Deliberate", "INSTANT_ONLY", "fast", "deliberate "})
    EXPECT_EQ(parse_dispatch_mode(other), DispatchMode::Instant) << other;
}

TEST(GroundOutput, ConfidenceIsTheWidenedFloatInShortestFormOrNull) {
  // The expected texts are each float's exact double value in shortest round-trip form, not the
  // decimal it was written from. For example, 0.95f is stored just below 0.95, and widening shows
  // it as 0.949999988079071.
  const std::pair<float, std::string> cases[] = {
      {0.95f, "0.949999988079071"},
      {0.9f, "0.8999999761581421"},
      {0.7f, "0.699999988079071"},
      {0.6f, "0.6000000238418579"},
      {1.0f, "1.0"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(pretty_json(confidence_json(value)), text) << text;
  }
}

TEST(GroundOutput, LocateAndActDocumentsPrintSortedKeys) {
  // The rect values come out as left -10, top -20, right 30, bottom 40, while the printed rect
  // keys follow sorted order instead.
  const GroundHit hit{std::nullopt, {-10, -20, 30, 40}, {10, 10}, 0.95f, GroundSource::Cache};
  EXPECT_EQ(pretty_json(locate_output(hit)),
            "{\n"
            "  \"center\": {\n    \"x\": 10,\n    \"y\": 10\n  },\n"
            "  \"confidence\": 0.949999988079071,\n"
            "  \"name\": null,\n"
            "  \"rect\": {\n    \"bottom\": 40,\n    \"left\": -10,\n    \"right\": 30,\n"
            "    \"top\": -20\n  },\n"
            "  \"source\": \"cache\"\n"
            "}");
  GroundHit named = hit;
  named.name = "Save \"all\"";
  named.source = GroundSource::Vlm;
  EXPECT_EQ(locate_output(named)["name"], "Save \"all\"");
  EXPECT_EQ(pretty_json(act_output(named)),
            "{\n  \"center\": {\n    \"x\": 10,\n    \"y\": 10\n  },\n  \"ok\": true,\n"
            "  \"source\": \"vlm\"\n}");
}

TEST(GroundOutput, FieldListSplitsTrimsAndDropsEmptyPieces) {
  // The tab, line feed and em space case shows that trimming covers Unicode white space, not only
  // ASCII. The "a b;c" case shows that only commas split.
  const std::pair<std::string_view, std::vector<std::string>> cases[] = {
      {"name, total ,,date", {"name", "total", "date"}},
      {"a,a", {"a", "a"}},
      {",", {}},
      {" ", {}},
      {"", {}},
      {"\tx\n,\xe2\x80\x83y\xe2\x80\x83", {"x", "y"}},  // tab, line feed, em space
      {"a b;c", {"a b;c"}},
  };
  for (const auto& [fields, expected] : cases)
    EXPECT_EQ(query_field_list(fields), expected) << fields;
}

TEST(GroundOutput, WindowMatchIsACaseSensitiveSubstringInListOrder) {
  const std::vector<windows::WindowRecord> windows = {{"Editor Pad - notes", "normal", 1, 0, false},
                                                      {"Pad", "normal", 2, 0, false}};
  EXPECT_EQ(window_title_match(windows, "Pad")->hwnd, 1u);
  EXPECT_FALSE(window_title_match(windows, "pad").has_value());
  // An empty text is a substring of every title, so it picks the first window. An empty list still
  // gives nothing.
  EXPECT_EQ(window_title_match(windows, "")->hwnd, 1u);
  EXPECT_FALSE(window_title_match({}, "").has_value());
}

}  // namespace
}  // namespace orvik::cli
