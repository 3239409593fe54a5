/*
 * Tests the logging subscriber by installing one whose sink stores each formatted line and whose
 * clock is fixed, so every line can be compared byte for byte. TearDown removes the subscriber
 * after each fixture test, so the next test starts with none installed. Spans that are alive in a
 * scope prefix each event with their names and fields, and the standalone test checks the
 * timestamp formatter by itself.
 */
#include "core/log.hpp"

#include <gtest/gtest.h>

namespace orvik::log {
namespace {

class LogTest : public testing::Test {
 protected:
  // Removing the subscriber is what lets the next test's install succeed, since a second install
  // is refused while one is in place.
  void TearDown() override { uninstall_for_tests(); }

  void install_capture(bool color) {
    SubscriberOptions options;
    options.color = color;
    // Each line is stored whole, trailing newline included, in the order it arrives.
    options.sink = [this](std::string_view line) { lines_.emplace_back(line); };
    // A constant clock makes every stamp identical, so the expectations can hold the full text.
    options.now_micros = [] { return int64_t{1797418536123456}; };  // 2026-12-16T10:55:36.123456Z
    // An ASSERT inside a void helper only leaves the helper; the calling test carries on after a
    // failure.
    ASSERT_TRUE(install(std::move(options)));
  }

  std::vector<std::string> lines_;
};

TEST_F(LogTest, NothingIsLoggedWithoutSubscriber) {
  // Without a subscriber, enabled is false, and the macro below must run without writing anywhere.
  EXPECT_FALSE(enabled(Level::Warn));
  ORVIK_WARN("orvik_session::session", "find timeout, capturing screenshot");
}

TEST_F(LogTest, PlainLineHoldsStampLevelSpansTargetMessageAndFields) {
  install_capture(false);
  {
    // Span fields print as key=value inside braces after the span name; dbg quotes its argument,
    // as the expected Name("OK") shows.
    Span find("find", {{"by", "Name(" + dbg("OK") + ")"}, {"timeout_ms", "5000"}});
    ORVIK_WARN("orvik_session::session", "find timeout, capturing screenshot", {"attempts", "3"});
    // Debug is below what the installed subscriber writes, so only two lines arrive.
    ORVIK_DEBUG("orvik_session::session", "hidden below the threshold");
  }
  // This event comes after the span's scope has closed, so it has no span prefix.
  ORVIK_WARN("orvik_core::capture::screen", "falling back to GDI");
  ASSERT_EQ(lines_.size(), 2u);
  // Layout: stamp, then the level right-aligned in five columns after a space, then span chain and
  // colon, target and colon, message, and space-separated fields.
  EXPECT_EQ(lines_[0],
            "2026-12-16T10:55:36.123456Z  WARN find{by=Name(\"OK\") timeout_ms=5000}: "
            "orvik_session::session: find timeout, capturing screenshot attempts=3\n");
  EXPECT_EQ(lines_[1],
            "2026-12-16T10:55:36.123456Z  WARN orvik_core::capture::screen: falling back to GDI\n");
}

TEST_F(LogTest, NestedSpansChainOutermostFirst) {
  install_capture(false);
  Span outer("ground", {{"target", "Text(\"Save\")"}});
  // A span with no fields prints as its bare name, joined to the outer span by a colon.
  Span inner("find_text_local");
  ORVIK_WARN("orvik_ground::engine", "OcrTier locate failed (treated as Miss)");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_NE(
      lines_[0].find(" WARN ground{target=Text(\"Save\")}:find_text_local: orvik_ground::engine: "),
      std::string::npos)
      << lines_[0];
}

TEST_F(LogTest, ColourUsesAnsiSequences) {
  install_capture(true);
  ORVIK_WARN("t", "m", {"k", "v"});
  ASSERT_EQ(lines_.size(), 1u);
  // Colour dims the stamp and the target, colours the level and italicises field keys, ending each
  // part with a reset; the target's colon sits inside the dimmed part.
  EXPECT_EQ(lines_[0],
            "\x1b[2m2026-12-16T10:55:36.123456Z\x1b[0m \x1b[33m WARN\x1b[0m \x1b[2mt:\x1b[0m m "
            "\x1b[3mk\x1b[0m=v\n");
}

TEST_F(LogTest, SecondInstallIsRefused) {
  install_capture(false);
  // The refusal comes from the capture subscriber still being installed, even though these options
  // are only defaults.
  EXPECT_FALSE(install(SubscriberOptions{}));
}

TEST(LogTime, Rfc3339Utc) {
  // The inputs are microseconds since the Unix epoch; -1 shows that negative values borrow from
  // the previous second rather than printing a negative fraction.
  EXPECT_EQ(rfc3339_utc(0), "1970-01-01T00:00:00.000000Z");
  EXPECT_EQ(rfc3339_utc(951782400000001), "2000-02-29T00:00:00.000001Z");
  EXPECT_EQ(rfc3339_utc(-1), "1969-12-31T23:59:59.999999Z");
}

}  // namespace
}  // namespace orvik::log
