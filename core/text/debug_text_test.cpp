/*
 * Checks debug_text against a table of inputs covering each escape class. It also checks the
 * limits of is_debug_printable and is_grapheme_extend, and that debug_quote escapes controls but
 * not combining marks.
 */
#include "core/text/debug_text.hpp"

#include <gtest/gtest.h>

#include "core/text/unicode.hpp"

namespace orvik::text {
namespace {

TEST(DebugTextTest, EscapesControlsNonPrintablesAndCombiningMarks) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain text", "\"plain text\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {std::string("\t\r\n\0", 4), "\"\\t\\r\\n\\0\""},
      {"\x1b\x7f", "\"\\u{1b}\\u{7f}\""},
      {"e\xCC\x81", "\"e\\u{301}\""},  // combining acute accent
      {"\xE2\x80\x8B|\xC2\xA0|\xE2\x80\xA8", "\"\\u{200b}|\\u{a0}|\\u{2028}\""},  // Cf, Zs, Zl
      {"\xEE\x80\x80", "\"\\u{e000}\""},                                          // private use
      {"\xF0\x9F\x98\x80 \xC3\xA9", "\"\xF0\x9F\x98\x80 \xC3\xA9\""},             // printable stays
      {"\xCD\xB8", "\"\\u{378}\""},                                               // unassigned
      {"\xE2\x80\x8D", "\"\\u{200d}\""},  // zero width joiner
  };
  for (const auto& c : cases) EXPECT_EQ(debug_text(c.in), c.out) << c.in;
}

TEST(DebugTextTest, TheBlankIsTheOnlyPrintableSeparator) {
  EXPECT_TRUE(is_debug_printable(U' '));
  EXPECT_FALSE(is_debug_printable(U'\u3000'));
  // The last code point is expected to be non-printable, and 0x110000 is refused by the range
  // check before any table lookup.
  EXPECT_FALSE(is_debug_printable(0x10FFFF));
  EXPECT_FALSE(is_debug_printable(0x110000));
  EXPECT_TRUE(is_grapheme_extend(0x300));
  EXPECT_FALSE(is_grapheme_extend(U'a'));
}

TEST(DebugTextTest, TheMessageQuotingStillEscapesOnlyControls) {
  EXPECT_EQ(debug_quote("e\xCC\x81\x1b"), "\"e\xCC\x81\\u{1b}\"");
}

}  // namespace
}  // namespace orvik::text
