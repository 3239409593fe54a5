/*
 * Checks the Unicode helpers against fixed cases: full lower-casing, including the one-to-many İ
 * mapping and both sigma forms. It also covers case-insensitive search, White_Space trimming, lone
 * surrogates in the UTF-16 conversions, UTF-8 validation and repair, and debug quoting.
 */
#include "core/text/unicode.hpp"

#include <gtest/gtest.h>

namespace orvik::text {
namespace {

TEST(Unicode, FullLowerCasing) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Save AS", "save as"},
      {"\u00c4RGER \u00d6L", "\u00e4rger \u00f6l"},  // Latin-1
      {"\u0130stanbul", "i\u0307stanbul"},           // İ -> i + combining dot
      {"\u041f\u0420\u0418\u0412\u0415\u0422", "\u043f\u0440\u0438\u0432\u0435\u0442"},  // Cyrillic
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},  // final sigma
      {"\u03a3\u0391", "\u03c3\u03b1"},                          // initial sigma
      {"A\u03a3 B", "a\u03c2 b"},                                // sigma before a space
      {"\u03a3", "\u03c3"},                                      // alone: not final
      {"\U00010400", "\U00010428"},                              // Deseret, 4-byte
      {"\u1e9e", "\u00df"},                                      // capital sharp s
      {"\u2160", "\u2170"},                                      // Roman numeral
      {"\xff"
       "A",
       "\ufffd"
       "a"},  // invalid byte
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(to_lower(in), want) << in;
}

TEST(Unicode, CaseInsensitiveContains) {
  EXPECT_TRUE(contains_ignore_case("Untitled - NOTEPAD", "notepad"));
  EXPECT_TRUE(contains_ignore_case("\u00c9DITEUR", "\u00e9dit"));
  EXPECT_TRUE(contains_ignore_case("anything", ""));
  EXPECT_FALSE(contains_ignore_case("Notepad", "notepad2"));
  // İ lowers to two code points, so "i" is found inside the lowered haystack even though the
  // haystack holds a single character.
  EXPECT_TRUE(contains_ignore_case("\u0130", "i"));  // İ lowers to i + U+0307
}

TEST(Unicode, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space(" \t\r\n x y \u00a0\u2003\u3000"), "x y");
  EXPECT_EQ(trim_white_space("\u200bx"), "\u200bx");  // zero-width space is not White_Space
  EXPECT_EQ(trim_white_space("\u0085\u2028"), "");
  EXPECT_EQ(trim_end_white_space(" a \u205f"), " a");
}

TEST(Unicode, Utf16ConversionsHandleLoneSurrogates) {
  const std::u16string lone =
      u"a\xd800"
      u"b";
  EXPECT_EQ(utf16_to_utf8(lone),
            "a\ufffd"
            "b");
  const std::string wtf8 = utf16_to_wtf8(lone);
  // The lone surrogate is written as a three-byte sequence. is_valid_utf8 refuses that sequence,
  // yet utf8_to_utf16 turns it back into the same unit.
  EXPECT_FALSE(is_valid_utf8(wtf8));
  EXPECT_EQ(utf8_to_utf16(wtf8), lone);  // round trip for paths
  EXPECT_EQ(utf16_to_utf8(u"\U0001F600"), "\U0001F600");
  EXPECT_EQ(utf8_to_utf16("\U0001F600"), u"\U0001F600");
}

TEST(Unicode, ValidatesAndRepairsUtf8) {
  EXPECT_TRUE(is_valid_utf8("plain \u00e9\U0001F600"));
  EXPECT_TRUE(is_valid_utf8("\ufffd"));
  for (const char* bad : {"\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\x80"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
  EXPECT_EQ(utf8_lossy("a\xe2\x82"
                       "b"),
            "a\ufffd"
            "b");  // truncated sequence: one U+FFFD
  // Each of these two bytes is its own invalid subpart, so two U+FFFD come out, while the
  // truncated sequence above gives only one.
  EXPECT_EQ(utf8_lossy("\xc0\x80"), "\ufffd\ufffd");
}

TEST(Unicode, DebugQuoteEscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(debug_quote("a\"b"), "\"a\\\"b\"");
  EXPECT_EQ(debug_quote("c:\\x\n\t\r"), "\"c:\\\\x\\n\\t\\r\"");
  EXPECT_EQ(debug_quote(std::string("\0\x1b\x7f", 3)), "\"\\0\\u{1b}\\u{7f}\"");
  EXPECT_EQ(debug_quote("\u00e9'"), "\"\u00e9'\"");
}

}  // namespace
}  // namespace orvik::text
