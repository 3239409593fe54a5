#include "core/system/console_input.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orvik::console {
namespace {

TEST(ConsoleInputText, ConsoleUtf16BecomesUtf8AndCtrlZAtALineStartEndsIt) {
  struct Case {
    std::vector<std::u16string> reads;
    std::string text;
    bool open;  // whether the input goes on after the last read
  };
  const Case cases[] = {
      {{u"{\"text\": \"Gr\u00fc\u00dfe \u6771\u4eac\"}\r\n"},
       "{\"text\": \"Gr\xc3\xbc\xc3\x9f"
       "e \xe6\x9d\xb1\xe4\xba\xac\"}\r\n",
       true},
      {{u"{}\r\n", u"\x1a\r\n", u"after the end\r\n"}, "{}\r\n", false},
      {{u"\x1a\r\n"}, "", false},
      {{u"[1,\r\n2]\r\n\x1a rest of the line"}, "[1,\r\n2]\r\n", false},
      // Anywhere else it is text.
      {{u"a\x1a\r\n", u"b\r\n"}, "a\x1a\r\nb\r\n", true},
      {{u"a\r\x1a"}, "a\r\x1a", true},
      // A pair split between two reads is one character; unpaired halves are U+FFFD.
      {{u"\xd83d", u"\xde00\r\n"}, "\xf0\x9f\x98\x80\r\n", true},
      {{u"x\xdc00y\xd800"}, "x\xef\xbf\xbdy\xef\xbf\xbd", true},
      {{u"\xd800", u"\x1a"}, "\xef\xbf\xbd\x1a", true},
      {{}, "", true},
  };
  for (const Case& c : cases) {
    ConsoleInputText input;
    bool open = true;
    for (const std::u16string& read : c.reads) {
      if (!open) break;  // a reader stops at the end
      open = input.add(read);
    }
    EXPECT_EQ(input.utf8(), c.text) << c.text;
    EXPECT_EQ(open, c.open) << c.text;
  }
}

TEST(ConsoleInputText, NothingIsAddedAfterTheEnd) {
  ConsoleInputText input;
  EXPECT_FALSE(input.add(u"a\n\x1a"));
  EXPECT_FALSE(input.add(u"b\n"));
  EXPECT_EQ(input.utf8(), "a\n");
}

}  // namespace
}  // namespace orvik::console
