/*
 * Tests shown_server_text: masking with explicit keys, escaping of control characters, replacement
 * of invalid UTF-8 and a cut counted in characters. The two-argument form is also tested, which
 * takes its keys from the environment, in both raw and trimmed form, and masks a huge body only as
 * far as it is shown.
 */
#include "session/server_text.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "session/vision_test_env.hpp"

namespace orvik {
namespace {

TEST(ServerText, KeysMaskedControlsEscapedAndCut) {
  // "sk-abc" is a prefix of "sk-abcdef", so the first case shows the longer key hidden whole, and
  // "sk-abcd" becomes "***d". The empty key is skipped rather than matching everywhere.
  const std::vector<std::string> keys = {"sk-abc", "sk-abcdef", ""};
  const struct {
    std::string text;
    size_t max;
    std::string want;
  } cases[] = {
      {"Authorization: Bearer sk-abcdef\n", 100, "Authorization: Bearer ***\n"},
      {"sk-abc sk-abcd", 100, "*** ***d"},
      {"\x1b[2J\x1b]0;title\x07", 100, "\\u{1b}[2J\\u{1b}]0;title\\u{7}"},
      {"a\r\norvik: forged\tline", 100, "a\\u{d}\norvik: forged\tline"},
      {"\xC2\x9B"
       "31m \x7F \xFF",
       100, "\\u{9b}31m \\u{7f} \xEF\xBF\xBD"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9"},  // characters, not bytes
      {"xsk-abcdef", 2, "x*"},                              // masked before it is cut
      {"\x01\x02", 1, "\\u{1}"},
  };
  // On failure the input text is printed, so the case that broke can be identified.
  for (const auto& c : cases) EXPECT_EQ(shown_server_text(c.text, c.max, keys), c.want) << c.text;
}

TEST(ServerText, ConfiguredKeysAreTakenFromTheEnvironment) {
  test::ScopedEnv env;
  // With " key-one " set, both " key-one " and "key-one" are masked, and the longer form wins
  // inside the brackets. If only these keys are set, the longest secret is 9 bytes, so only (3 +
  // 1) * 9 = 36 bytes of the body are scanned.
  env.set("ORVIK_VISION_API_KEY", " key-one ");
  env.set("ANTHROPIC_API_KEY", "key-two");
  EXPECT_EQ(shown_server_text("[ key-one ] [key-one] key-two", 100), "[***] [***] ***");
  // A body of megabytes is only masked as far as it is shown.
  const std::string big = std::string(10'000'000, 'a') + "key-two";
  EXPECT_EQ(shown_server_text(big, 3), "aaa");
}

}  // namespace
}  // namespace orvik
