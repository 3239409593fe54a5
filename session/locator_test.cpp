/*
 * Checks the two text forms of locators and targets, and the precedence of the option builders.
 * display leaves text as given, while debug quotes it and escapes quotes, backslashes, control
 * characters and some other text. The builders must take the first option present, counting an
 * empty string as present.
 */
#include "session/locator.hpp"

#include <gtest/gtest.h>

namespace orvik {
namespace {

// The debug column shows the escaping: quote, backslash, tab, CR and LF become backslash
// sequences, while display keeps them raw.
TEST(LocatorTest, DisplayIsPlainAndDebugIsQuotedAndEscaped) {
  const struct {
    By by;
    std::string display, debug;
  } cases[] = {
      {By::name("OK"), "name=OK", "Name(\"OK\")"},
      {By::role("button"), "role=button", "Role(\"button\")"},
      {By::description("the \"big\" one"), "description=the \"big\" one",
       "Description(\"the \\\"big\\\" one\")"},
      {By::name("a\\b\t\r\n"), "name=a\\b\t\r\n", "Name(\"a\\\\b\\t\\r\\n\")"},
      {By::name(""), "name=", "Name(\"\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.by.display(), c.display);
    EXPECT_EQ(c.by.debug(), c.debug);
  }
}

TEST(LocatorTest, TargetDebugFormsNameTheVariant) {
  EXPECT_EQ(GroundTarget::name("Save \"as\"").debug(), "Name(\"Save \\\"as\\\"\")");
  EXPECT_EQ(GroundTarget::role("edit").debug(), "Role(\"edit\")");
  EXPECT_EQ(GroundTarget::description("red").debug(), "Description(\"red\")");
  EXPECT_EQ(GroundTarget::text_target("e\xCC\x81").debug(), "Text(\"e\\u{301}\")");
  EXPECT_EQ(GroundTarget::coords(-5, 300).debug(), "Coords(-5, 300)");
  EXPECT_EQ(GroundTarget::coords(10, 20).kind(), GroundTarget::Kind::Coords);
}

TEST(LocatorTest, BuildersTakeTheFirstGivenOption) {
  using O = std::optional<std::string>;
  // Both options are given, and only the name is used.
  EXPECT_EQ(*by_from_args(O("OK"), O("button")), By::name("OK")) << "the role is ignored";
  EXPECT_EQ(*by_from_args(O(), O("button")), By::role("button"));
  // An empty but present name still counts as given.
  EXPECT_EQ(*by_from_args(O(""), O()), By::name(""));
  EXPECT_EQ(by_from_args(O(), O()).error(), "must provide --name or --role");

  EXPECT_EQ(*ground_target_from_args(O("n"), O("r"), O("d"), O("t")), GroundTarget::name("n"));
  EXPECT_EQ(*ground_target_from_args(O(), O("r"), O(), O("t")), GroundTarget::role("r"));
  EXPECT_EQ(*ground_target_from_args(O(), O(), O("d"), O("t")), GroundTarget::description("d"));
  EXPECT_EQ(*ground_target_from_args(O(), O(), O(), O("t")), GroundTarget::text_target("t"));
  // The same holds for targets: an empty name beats the absent later options.
  EXPECT_EQ(*ground_target_from_args(O(""), O(), O(), O()), GroundTarget::name(""));
  EXPECT_EQ(ground_target_from_args(O(), O(), O(), O()).error(),
            "must provide --name, --role, --description, or --text");
}

}  // namespace
}  // namespace orvik
