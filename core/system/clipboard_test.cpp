/*
 * Tests the shared clipboard logic without a system clipboard. text_from_block is checked on
 * hand-made UTF-16 blocks. get_clipboard_text and set_clipboard_text run over ScriptedClipboard,
 * which logs each backend call under its Win32 name and fails the one named in `fail`. The logs
 * show the order open, empty, place, close, and that close follows exactly the opens that
 * succeeded.
 */
#include "core/system/clipboard.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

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
  // Unit kReadLimitUnits - 1 is the last one kept. A high surrogate there loses its low half to
  // the limit, so it becomes U+FFFD.
  block[kReadLimitUnits - 1] = u'\xD83D';  // a high surrogate cut off by the limit
  const std::string text = text_from_block(block);
  // kReadLimitUnits - 1 one-byte 'a's, plus three bytes for U+FFFD.
  EXPECT_EQ(text.size(), kReadLimitUnits - 1 + 3);
  EXPECT_EQ(text.substr(text.size() - 3), "\xEF\xBF\xBD");
}

// Records the clipboard calls; the call named by `fail` fails.
class ScriptedClipboard final : public ClipboardBackend {
 public:
  CoreResult<void> open() override { return step("OpenClipboard"); }
  void close() override { calls.push_back("CloseClipboard"); }
  bool read_text_block(const std::function<void(std::u16string_view)>& read) override {
    calls.push_back("GetClipboardData");
    if (block) read(*block);
    return block.has_value();
  }
  CoreResult<void> empty() override { return step("EmptyClipboard"); }
  CoreResult<void> place_text(std::u16string_view units) override {
    placed = units;
    return step("SetClipboardData");
  }

  std::string fail;
  std::optional<std::u16string> block;
  std::u16string placed;
  std::vector<std::string> calls;

 private:
  // The call is logged before the check, so a failing call also appears in `calls`. An error comes
  // back only when `fail` names this call.
  CoreResult<void> step(const char* call) {
    calls.push_back(call);
    if (fail == call) return Err(CoreError::win32(0x80070005, call));
    return {};
  }
};

TEST(Clipboard, TheClipboardIsClosedExactlyWhenItWasOpened) {
  const struct {
    const char* fail;
    std::vector<std::string> calls;
  } cases[] = {
      {"OpenClipboard", {"OpenClipboard"}},
      {"EmptyClipboard", {"OpenClipboard", "EmptyClipboard", "CloseClipboard"}},
      {"SetClipboardData",
       {"OpenClipboard", "EmptyClipboard", "SetClipboardData", "CloseClipboard"}},
      {"", {"OpenClipboard", "EmptyClipboard", "SetClipboardData", "CloseClipboard"}},
  };
  for (const auto& c : cases) {
    // A fresh backend for each case keeps the call logs apart.
    ScriptedClipboard backend;
    backend.fail = c.fail;
    const CoreResult<void> r = set_clipboard_text("", backend);
    EXPECT_EQ(backend.calls, c.calls) << c.fail;
    // An empty `fail` is the success case, where empty text is placed as one zero unit, its
    // terminator alone.
    if (*c.fail == '\0') {
      EXPECT_TRUE(r);
      EXPECT_EQ(backend.placed, std::u16string(1, u'\0'));  // empty text: one zero unit
    } else {
      EXPECT_EQ(r.error(), CoreError::win32(0x80070005, c.fail));
    }
  }

  ScriptedClipboard held;
  held.fail = "OpenClipboard";
  EXPECT_EQ(get_clipboard_text(held).error(), CoreError::win32(0x80070005, "OpenClipboard"));
  EXPECT_EQ(held.calls, std::vector<std::string>{"OpenClipboard"});

  // With no block, the read still succeeds with empty text and closes the clipboard it opened.
  ScriptedClipboard no_text;  // only an image, say
  EXPECT_EQ(get_clipboard_text(no_text).value(), "");
  EXPECT_EQ(no_text.calls,
            (std::vector<std::string>{"OpenClipboard", "GetClipboardData", "CloseClipboard"}));
}

}  // namespace
}  // namespace orvik::clipboard
