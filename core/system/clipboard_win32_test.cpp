/*
 * Round-trips text through the real Windows clipboard: German, Chinese, an emoji and a CRLF line
 * end, then the empty string, each read back unchanged.
 */
#include <gtest/gtest.h>

#include "core/system/clipboard.hpp"

namespace orvik::clipboard {
namespace {

TEST(Win32Clipboard, UnicodeRoundTripAndEmptyText) {
  for (const std::string text : {"Gr\xC3\xBC\xC3\x9F"
                                 "e \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80\r\nline 2",
                                 ""}) {
    ASSERT_TRUE(set_clipboard_text(text));
    const CoreResult<std::string> read = get_clipboard_text();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, text);
  }
}

}  // namespace
}  // namespace orvik::clipboard
