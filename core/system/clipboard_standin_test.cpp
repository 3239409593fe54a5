#include <gtest/gtest.h>

#include "core/standin/desktop.hpp"
#include "core/system/clipboard.hpp"

namespace orvik::clipboard {
namespace {

using nlohmann::json;

TEST(StandinClipboard, ReadsWhatTheClipboardHolds) {
  // The last case holds a zero unit after "a", and the read stops at that zero, so the "b" never
  // shows.
  const std::pair<json, std::string> cases[] = {
      {json(), ""},  // nothing, or only an image
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {json{{"units", {0x68, 0x69}}}, "hi"},  // a block without a terminator
      {json{{"units", {0x61, 0, 0x62, 0}}}, "a"},
  };
  for (const auto& [fixture, text] : cases) {
    standin::Desktop::instance().load({{"clipboard", fixture}});
    const CoreResult<std::string> read = get_clipboard_text();
    ASSERT_TRUE(read) << fixture;
    EXPECT_EQ(*read, text) << fixture;
  }
}

TEST(StandinClipboard, WriteReplacesAndRoundTrips) {
  standin::Desktop::instance().load({{"clipboard", "old"}});
  for (const std::string text : {"", "\xF0\x9F\x98\x80 \xD0\xBF\xD1\x80\xD0\xB8 \xE4\xB8\xAD"}) {
    ASSERT_TRUE(set_clipboard_text(text));
    EXPECT_EQ(get_clipboard_text().value(), text);
  }
  // The recorded text has no terminator: place_text drops the last unit, the zero that ends the
  // placed block.
  EXPECT_EQ(standin::Desktop::instance().effects().back(),
            (json{{"kind", "clipboard"},
                  {"text", "\xF0\x9F\x98\x80 \xD0\xBF\xD1\x80\xD0\xB8 \xE4\xB8\xAD"}}));
}

TEST(StandinClipboard, HeldElsewhereFailsAtOnce) {
  standin::Desktop::instance().load({{"clipboard", {{"text", "x"}, {"busy", true}}}});
  // 0x80070005 is hresult_from_win32(5), what the busy backend returns from open. The write fails
  // at that same first step.
  EXPECT_EQ(get_clipboard_text().error().message(), "Win32 error 0x80070005 in OpenClipboard");
  EXPECT_EQ(set_clipboard_text("y").error().message(), "Win32 error 0x80070005 in OpenClipboard");
}

}  // namespace
}  // namespace orvik::clipboard
