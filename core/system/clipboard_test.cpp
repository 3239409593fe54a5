#include "core/system/clipboard.hpp"

#include <gtest/gtest.h>

namespace orvik::clipboard {
namespace {

TEST(ClipboardBlock, ScanStopsAtZeroBlockEndOrLimit) {
  const struct {
    std::u16string block;
    std::string text;
  } cases[] = {
      {u"h\u00e9llo\0", "h\xC3\xA9llo"},
      {std::u16string(u"ab\0cd\0", 6), "ab"},  // embedded zero
      {u"no terminator", "no terminator"},     // ends with the block
      {std::u16string(1, u'\0'), ""},
      {u"", ""},
      {u"\U0001F600\0", "\xF0\x9F\x98\x80"},
      {u"x\xD800", "x\xEF\xBF\xBD"},  // unpaired surrogate at the block's end
  };
  for (const auto& c : cases) EXPECT_EQ(text_from_block(c.block), c.text);
}

TEST(ClipboardBlock, ReadLimitIsTenMillionUnits) {
  std::u16string block(kReadLimitUnits + 1, u'a');
  EXPECT_EQ(text_from_block(block).size(), kReadLimitUnits);
  block[kReadLimitUnits - 1] = u'\xD83D';  // a high surrogate cut off by the limit
  const std::string text = text_from_block(block);
  EXPECT_EQ(text.size(), kReadLimitUnits - 1 + 3);
  EXPECT_EQ(text.substr(text.size() - 3), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace orvik::clipboard
