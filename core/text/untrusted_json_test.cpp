/*
 * Tests the bounded JSON check against nlohmann's own parser. Nesting stops at kMaxJsonDepth for
 * any mix of arrays and objects. Every other text is accepted or refused exactly as the library
 * does, with the same value, and a NUL byte is refused anywhere. Refusing 32 MiB of invalid text
 * allocates almost nothing.
 */
#include "core/text/untrusted_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/allocation_meter.hpp"
#include "tests/support/nested_json.hpp"

namespace orvik::text {
namespace {

using nlohmann::json;

using test::nested;

TEST(UntrustedJson, NestingStopsAtTheLimit) {
  const std::string object = "{\"k\":";
  // Depth counts the open arrays and objects on the current path: 63 arrays around 64 objects make
  // 127 and pass, while 64 plus 64 make 128 and fail. Brackets inside strings do not count, and an
  // escaped quote keeps the string open. An escaped backslash closes the string, so the
  // nested(127) after it sits inside the outer array at level 128.
  const struct {
    std::string name;
    std::string text;
    bool within;
  } cases[] = {
      {"scalar", "1", true},
      {"127 arrays", nested(127), true},
      {"128 arrays", nested(128), false},
      {"127 objects", nested(127, object, "}", "1"), true},
      {"128 objects", nested(128, object, "}", "1"), false},
      {"mixed, 127", nested(63, "[", "]", nested(64, object, "}", "0")), true},
      {"mixed, 128", nested(64, object, "}", nested(64, "[", "]", "0")), false},
      {"siblings do not add up", "[" + nested(126) + "," + nested(126, object, "}", "0") + "]",
       true},
      {"brackets in a string", "[\"" + std::string(300, '[') + "\"]", true},
      {"an escaped quote keeps the string open", "[\"\\\"" + std::string(300, '{') + "\"]", true},
      {"an escaped backslash ends it", "[\"\\\\\"," + nested(127) + "]", false},
      {"8 MiB, closed", nested(4 << 20), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json_text_acceptable(c.text), c.within);
    // Whatever the check decides, the parse must agree: a discarded value exactly when the text is
    // refused.
    EXPECT_EQ(parse_untrusted_json(c.text).is_discarded(), !c.within);
  }
}

// Within the limit, exactly what the library accepts, and the same value: its faults, its
// leniencies (a byte-order mark, integers beyond 64 bits) and RFC 8259's corners.
TEST(UntrustedJson, AcceptsWhatTheLibraryAccepts) {
  for (const std::string& text : std::vector<std::string>{
           "{\"a\": [1, -2, 2.5, \"x\\u005b\", null, true], \"a\": {}}",
           " \t[]\r\n",
           "\xEF\xBB\xBF{\"b\":1}",
           "\xEF\xBB\xBF",
           "\xEF\xBB[]",
           " \xEF\xBB\xBF[]",
           "\xEF\xBB\xBF\xEF\xBB\xBF[]",
           "[123456789012345678901234567890, -0, 0.5E-3, 1E+2, 1e-400, -9223372036854775809]",
           "[1e999]",
           "[-1.8e308]",
           "[1.7976931348623157e308]",
           "[" + std::string(400, '9') + "]",
           "[1] x",
           "{\"a\":1,}",
           "[1,]",
           "",
           " \n\t\r ",
           "[01]",
           "[-]",
           "[1.]",
           "[.5]",
           "[+1]",
           "[1e]",
           "'a'",
           "tru",
           "nul",
           "[true, false, null]",
           "[truex]",
           "{\"a\" 1}",
           "{1:2}",
           "[\"\xFF\"]",
           "[\"\xC0\x80\"]",
           "[\"\xED\xA0\x80\"]",
           "[\"\xF4\x90\x80\x80\"]",
           "[\"\xE2\x82\"]",
           "[\"\xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD\"]",
           "[\"\\ud83d\\ude00\", \"\\u0000\", \"\\/\\b\\f\\n\\r\\t\"]",
           "[\"\\ud83d\"]",
           "[\"\\ude00\"]",
           "[\"\\ud83d\\u0041\"]",
           "[\"\\u12\"]",
           "[\"\\x\"]",
           "[\"tab\there\"]",
           "[\"\x7F\"]",
           "\xFF",
           "1 2",
           "{\"a\":{\"b\":[]}}}",
       }) {
    SCOPED_TRACE(testing::PrintToString(text));
    // With exceptions off, the library returns a discarded value on any fault, which gives the
    // expected verdict for each text.
    const json want = json::parse(text, nullptr, false);
    EXPECT_EQ(json_text_acceptable(text), !want.is_discarded());
    const json got = parse_untrusted_json(text);
    ASSERT_EQ(got.is_discarded(), want.is_discarded());
    if (!want.is_discarded()) {
      EXPECT_EQ(got, want);
    }
  }

  // The callback sees every event, as the readers that refuse duplicate members need.
  std::vector<std::string> keys;
  // The callback receives the duplicate key twice, while the resulting value keeps the later
  // member, "b": 2.
  const json value = parse_untrusted_json(R"({"a": {"b": 1, "b": 2}})",
                                          [&](int, json::parse_event_t event, json& parsed) {
                                            if (event == json::parse_event_t::key)
                                              keys.push_back(parsed.get<std::string>());
                                            return true;
                                          });
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "b"}));
  EXPECT_EQ(value, json::parse(R"({"a": {"b": 2}})"));
}

// The library ends a text at a NUL byte and ignores what follows it; JSON allows none.
TEST(UntrustedJson, ANulByteAnywhereIsRefused) {
  using namespace std::string_literals;
  for (const std::string& text :
       {"1\0"s, "1\0x"s, "{}\0"s + nested(200), "\"a\" \0 ]]]"s, "\0"s, "[\"a\0\"]"s, "[1,\0]"s}) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_FALSE(json_text_acceptable(text));
    EXPECT_TRUE(parse_untrusted_json(text).is_discarded());
  }
  // An escaped NUL is allowed; only a raw NUL byte is refused.
  EXPECT_EQ(parse_untrusted_json("[\"\\u0000\"]"), json::array({std::string(1, '\0')}));
}

// Refusing megabytes of invalid text costs no memory. The library's own error path would keep
// every byte and spell out each control byte in eight.
TEST(UntrustedJson, RefusingLongInvalidTextAllocatesNothingOfItsSize) {
  // The byte bounds below mean something only where the meter counts allocations.
  if (!test::AllocationMeter::counts()) GTEST_SKIP() << "no allocation meter in this build";
  constexpr size_t kSize = size_t{32} << 20;
  {
    test::AllocationMeter meter;  // sees what the library allocates
    EXPECT_EQ(parse_untrusted_json("[\"" + std::string(kSize, 'a') + "\"]").size(), 1u);
    // This baseline shows the meter sees the library's allocations: a valid 32 MiB string costs
    // more than its own size. So the small figures below come from a working meter.
    EXPECT_GT(meter.bytes(), kSize);
  }
  for (const char filler : {'\t', '\n', ' ', '\r', '['}) {
    const std::string text(kSize, filler);
    SCOPED_TRACE(testing::PrintToString(std::string(1, filler)));
    test::AllocationMeter meter;
    EXPECT_TRUE(parse_untrusted_json(text).is_discarded());
    // 64 KiB is the cap for each filler. White space runs to the end with nothing kept, and '['
    // stops at level 128.
    EXPECT_LT(meter.bytes(), size_t{64} << 10);
  }
  const std::string unclosed_string = "[\"" + std::string(kSize, 'a');
  test::AllocationMeter meter;
  // An unclosed string is scanned to its end and refused under the same cap.
  EXPECT_TRUE(parse_untrusted_json(unclosed_string).is_discarded());
  EXPECT_LT(meter.bytes(), size_t{64} << 10);
}

}  // namespace
}  // namespace orvik::text
