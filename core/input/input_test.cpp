#include "core/input/input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvik::input {
namespace {

// Records each SendInput call; inserts at most `accept` events per call.
class RecordingBackend final : public InputBackend {
 public:
  uint32_t send_input(std::span<const InputEvent> events) override {
    calls.emplace_back(events.begin(), events.end());
    return std::min<uint32_t>(accept, static_cast<uint32_t>(events.size()));
  }
  VirtualScreen virtual_screen() override { return screen; }

  std::vector<std::vector<InputEvent>> calls;
  uint32_t accept = 1000;
  VirtualScreen screen{0, 0, 1920, 1080};
};

struct Harness {
  RecordingBackend backend;
  bool stopped = false;
  bool permitted = true;
  InputSender sender{backend, InputGates{[this] { return stopped; }, [this] { return permitted; }}};
};

TEST(KeyNames, TableCaseAndUnknownNames) {
  const std::pair<const char*, std::optional<uint16_t>> cases[] = {
      {"enter", 0x0D},
      {"RETURN", 0x0D},
      {"ReTuRn", 0x0D},
      {"tab", 0x09},
      {"Esc", 0x1B},
      {"escape", 0x1B},
      {"space", 0x20},
      {"backspace", 0x08},
      {"del", 0x2E},
      {"DELETE", 0x2E},
      {"home", 0x24},
      {"end", 0x23},
      {"pageup", 0x21},
      {"pagedown", 0x22},
      {"arrowup", 0x26},
      {"down", 0x28},
      {"left", 0x25},
      {"arrowright", 0x27},
      {"f1", 0x70},
      {"F12", 0x7B},
      {"ctrl", 0x11},
      {"Control", 0x11},
      {"alt", 0x12},
      {"shift", 0x10},
      {"win", 0x5B},
      {"windows", 0x5B},
      {"a", 0x41},
      {"A", 0x41},
      {"z", 0x5A},
      {"0", 0x30},
      {"9", 0x39},
      {"+", 0xBB},
      {"plus", 0xBB},
      {"OEM_PLUS", 0xBB},
      {"add", 0x6B},
      {"numpad+", 0x6B},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"-", std::nullopt},
      {"f13", std::nullopt},
      {"page_up", std::nullopt},
      {"ctrl ", std::nullopt},
      {" enter", std::nullopt},
      {"insert", std::nullopt},
      {"\xC3\xA9", std::nullopt},  // é: one character, not a letter a-z
      {"\xE2\x84\xAA", 0x4B},      // KELVIN SIGN: full lower-casing makes it the letter k
  };
  for (const auto& [name, vk] : cases) EXPECT_EQ(key_to_vk(name), vk) << '"' << name << '"';
}

TEST(VirtualDesk, AbsoluteCoordinatesClampAndSpanTheVirtualScreen) {
  const VirtualScreen one{0, 0, 1920, 1080};
  const VirtualScreen two{-1920, 0, 3840, 1080};
  const struct {
    Point p;
    VirtualScreen screen;
    std::pair<int32_t, int32_t> abs;
  } cases[] = {
      {{960, 0}, one, {32784, 0}},
      {{1919, 1079}, one, {65535, 65535}},
      {{1920, 5000}, one, {65535, 65535}},
      {{-10, -10}, one, {0, 0}},
      {{0, 540}, two, {32776, 32797}},
      {{5, 5}, {0, 0, 1, 1080}, {0, 0}},
      {{5, 5}, {0, 0, 1920, 1}, {0, 0}},
      {{INT32_MAX, INT32_MIN}, two, {65535, 0}},  // no overflow at the extremes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_virtual_desk_absolute(c.p, c.screen), c.abs) << c.p.x << "," << c.p.y;
  }
}

TEST(Input, EventBatchesOfEachOperation) {
  Harness h;
  ASSERT_TRUE(h.sender.click(960, 0));
  ASSERT_TRUE(h.sender.double_click(0, 0));
  ASSERT_TRUE(h.sender.right_click(0, 0));
  ASSERT_TRUE(h.sender.hover(0, 0));
  ASSERT_TRUE(h.sender.key_down(0x11));
  ASSERT_TRUE(h.sender.key_up(0x11));
  ASSERT_TRUE(h.sender.press_key(0x0D));
  ASSERT_EQ(h.backend.calls.size(), 7u);
  const InputEvent move{.dx = 32784, .dy = 0, .flags = 0xC001};
  EXPECT_EQ(h.backend.calls[0], (std::vector<InputEvent>{move, {.flags = 0x2}, {.flags = 0x4}}));
  EXPECT_EQ(h.backend.calls[1].size(), 5u);
  EXPECT_EQ(h.backend.calls[1][3].flags, 0x2u);
  EXPECT_EQ(h.backend.calls[2][1].flags, 0x8u);
  EXPECT_EQ(h.backend.calls[2][2].flags, 0x10u);
  EXPECT_EQ(h.backend.calls[3].size(), 1u);
  EXPECT_EQ(h.backend.calls[4], std::vector<InputEvent>{key_event(0x11, true)});
  EXPECT_EQ(h.backend.calls[5], std::vector<InputEvent>{key_event(0x11, false)});
  EXPECT_EQ(h.backend.calls[6],
            (std::vector<InputEvent>{key_event(0x0D, true), key_event(0x0D, false)}));
  EXPECT_EQ(h.backend.calls[6][1].flags, 0x2u);
}

TEST(Input, TypeTextSendsOneCallPerCharacterAsUnicodeUnits) {
  Harness h;
  ASSERT_TRUE(h.sender.type_text("\xC3\xA9\n\xF0\x9F\x98\x80"));  // é, line feed, U+1F600
  ASSERT_EQ(h.backend.calls.size(), 3u);
  const auto unicode = [](uint16_t unit, bool up) {
    return InputEvent{.type = InputEvent::Type::Keyboard, .scan = unit, .flags = up ? 6u : 4u};
  };
  EXPECT_EQ(h.backend.calls[0],
            (std::vector<InputEvent>{unicode(0xE9, false), unicode(0xE9, true)}));
  EXPECT_EQ(h.backend.calls[1],
            (std::vector<InputEvent>{unicode(0x0A, false), unicode(0x0A, true)}));
  EXPECT_EQ(h.backend.calls[2],
            (std::vector<InputEvent>{unicode(0xD83D, false), unicode(0xD83D, true),
                                     unicode(0xDE00, false), unicode(0xDE00, true)}));
  ASSERT_TRUE(h.sender.type_text(""));
  EXPECT_EQ(h.backend.calls.size(), 3u);
}

// Every gated operation, with the action name its policy refusal carries.
struct GatedOp {
  const char* action;
  std::function<CoreResult<void>(InputSender&)> run;
};
const std::vector<GatedOp>& gated_ops() {
  static const std::vector<GatedOp> ops{
      {"click", [](InputSender& s) { return s.click(1, 2); }},
      {"double_click", [](InputSender& s) { return s.double_click(1, 2); }},
      {"right_click", [](InputSender& s) { return s.right_click(1, 2); }},
      {"hover", [](InputSender& s) { return s.hover(1, 2); }},
      {"key_down", [](InputSender& s) { return s.key_down(0x41); }},
      {"key_up", [](InputSender& s) { return s.key_up(0x41); }},
      {"press_key", [](InputSender& s) { return s.press_key(0x41); }},
      {"type_text", [](InputSender& s) { return s.type_text("x"); }},
  };
  return ops;
}

TEST(Input, PolicyRefusalNamesTheOperationAndSendsNothing) {
  for (const GatedOp& op : gated_ops()) {
    Harness h;
    h.permitted = false;
    const CoreResult<void> r = op.run(h.sender);
    ASSERT_FALSE(r) << op.action;
    EXPECT_EQ(
        r.error().message(),
        "'" + std::string(op.action) +
            "' has no background path and the focus policy is 'background'; call "
            "orvik_set_focus_policy with 'prefer_background' or 'foreground' to allow real input");
    EXPECT_TRUE(h.backend.calls.empty()) << op.action;
  }
  Harness h;
  h.permitted = false;
  EXPECT_EQ(h.sender.type_text("").error(), CoreError::no_background_path("type_text"));
  EXPECT_TRUE(h.sender.clear_field());  // no policy check of its own
}

TEST(Input, StopFlagRefusesEveryOperationBeforeSending) {
  for (const bool permitted : {true, false}) {
    for (const GatedOp& op : gated_ops()) {
      Harness h;
      h.stopped = true;
      h.permitted = permitted;
      const CoreResult<void> r = op.run(h.sender);
      ASSERT_FALSE(r) << op.action;
      // The stop check comes first, except for typing, whose policy check runs once up front.
      const bool policy_first = !permitted && std::string_view(op.action) == "type_text";
      EXPECT_EQ(r.error(), policy_first ? CoreError::no_background_path("type_text")
                                        : CoreError::win32(0, "stopped"))
          << op.action;
      EXPECT_TRUE(h.backend.calls.empty()) << op.action;
    }
  }
  Harness h;
  h.stopped = true;
  EXPECT_EQ(h.sender.clear_field().error().message(), "Win32 error 0x00000000 in stopped");
  EXPECT_TRUE(h.backend.calls.empty());
}

TEST(Input, StopDuringTypingKeepsWhatWasTyped) {
  RecordingBackend backend;
  int checks = 0;
  InputSender sender(backend, InputGates{[&] { return ++checks > 2; }, [] { return true; }});
  EXPECT_EQ(sender.type_text("abcd").error(), CoreError::win32(0, "stopped"));
  EXPECT_EQ(backend.calls.size(), 2u);
}

TEST(Input, ShortDeliveryFailsWithTheOperationsText) {
  const struct {
    std::function<CoreResult<void>(InputSender&)> run;
    uint32_t accept;
    const char* context;
    size_t calls;
  } cases[] = {
      {[](InputSender& s) { return s.click(1, 1); }, 2, "SendInput: click failed", 1},
      {[](InputSender& s) { return s.double_click(1, 1); }, 4, "SendInput: double_click failed", 1},
      {[](InputSender& s) { return s.right_click(1, 1); }, 0, "SendInput: right_click failed", 1},
      {[](InputSender& s) { return s.hover(1, 1); }, 0, "SendInput: hover failed", 1},
      {[](InputSender& s) { return s.key_down(1); }, 0, "SendInput: key_down failed", 1},
      {[](InputSender& s) { return s.key_up(1); }, 0, "SendInput: key_up failed", 1},
      {[](InputSender& s) { return s.press_key(1); }, 1, "SendInput: press_key failed", 1},
      {[](InputSender& s) { return s.type_text("a\xF0\x9F\x98\x80z"); }, 3,
       "SendInput: partial delivery", 2},
      {[](InputSender& s) { return s.clear_field(); }, 3, "SendInput: select-all failed", 1},
      {[](InputSender& s) { return s.clear_field(); }, 1, "SendInput: select-all failed", 1},
  };
  for (const auto& c : cases) {
    Harness h;
    h.backend.accept = c.accept;
    EXPECT_EQ(c.run(h.sender).error(), CoreError::win32(0, c.context)) << c.context;
    EXPECT_EQ(h.backend.calls.size(), c.calls) << c.context;
  }
}

TEST(Input, ClearFieldSelectsAllThenDeletes) {
  Harness h;
  ASSERT_TRUE(h.sender.clear_field());
  ASSERT_EQ(h.backend.calls.size(), 2u);
  EXPECT_EQ(h.backend.calls[0],
            (std::vector<InputEvent>{key_event(0x11, true), key_event(0x41, true),
                                     key_event(0x41, false), key_event(0x11, false)}));
  EXPECT_EQ(h.backend.calls[1],
            (std::vector<InputEvent>{key_event(0x2E, true), key_event(0x2E, false)}));
}

}  // namespace
}  // namespace orvik::input
