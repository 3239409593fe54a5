#include "core/text/untrusted_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/nested_json.hpp"

namespace orvik::text {
namespace {

using nlohmann::json;

using test::nested;

TEST(UntrustedJson, NestingStopsAtTheLimit) {
  const std::string object = "{\"k\":";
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
      {"8 MiB of [", std::string(size_t{8} << 20, '['), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json_nesting_within_limit(c.text), c.within);
    EXPECT_EQ(parse_untrusted_json(c.text).is_discarded(), !c.within);
  }
}

TEST(UntrustedJson, WithinTheLimitParsesAsTheLibraryDoes) {
  // Values, faults and the library's leniencies (a byte-order mark, numbers beyond a double).
  for (const std::string text :
       {"{\"a\": [1, -2, 2.5, \"x\\u005b\", null, true], \"a\": {}}", " \t[]\r\n",
        "\xEF\xBB\xBF{\"b\":1}", "[1e999, 123456789012345678901234567890]", "[1] x", "{\"a\":1,}",
        "", "[01]", "'a'", "[\"\xFF\"]"}) {
    SCOPED_TRACE(text);
    const json want = json::parse(text, nullptr, false);
    const json got = parse_untrusted_json(text);
    ASSERT_EQ(got.is_discarded(), want.is_discarded());
    if (!want.is_discarded()) {
      EXPECT_EQ(got, want);
    }
  }

  // The callback sees every event, as the readers that refuse duplicate members need.
  std::vector<std::string> keys;
  const json value = parse_untrusted_json(R"({"a": {"b": 1, "b": 2}})",
                                          [&](int, json::parse_event_t event, json& parsed) {
                                            if (event == json::parse_event_t::key)
                                              keys.push_back(parsed.get<std::string>());
                                            return true;
                                          });
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "b"}));
  EXPECT_EQ(value, json::parse(R"({"a": {"b": 2}})"));
}

}  // namespace
}  // namespace orvik::text
