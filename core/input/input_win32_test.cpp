#include <gtest/gtest.h>

#include "core/input/focus_policy.hpp"
#include "core/input/hotkey.hpp"
#include "core/input/input.hpp"
#include "core/system/windows.hpp"
#include "tests/support/test_window_win32.hpp"

namespace orvik::input {
namespace {

using test::TestWindow;

// As with ORVIK_FOCUS_POLICY=foreground; the process's own policy is read once and shared.
bool foreground_policy_permits() {
  static FocusPolicyCell policy([] { return std::optional<std::string>("foreground"); });
  return policy.get() != FocusPolicy::Background;
}

InputSender sender() {
  return InputSender(system_input_backend(), InputGates{is_stopped, foreground_policy_permits});
}

void focus(const TestWindow& window, const std::string& title) {
  windows::WindowManager manager(windows::system_window_backend(), system_clock(),
                                 foreground_policy_permits);
  ASSERT_TRUE(manager.focus_window(title));
  ASSERT_EQ(GetForegroundWindow(), window.hwnd);
}

TEST(Win32Input, TypedUnicodeTextAndKeysArriveInTheEdit) {
  TestWindow window("Orvik typing window");
  ASSERT_NE(window.hwnd, nullptr);
  focus(window, "orvik typing");
  const std::string typed =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xD0\xBF\xD1\x80\xD0\xB8 \xE2\x9C\x93 \xF0\x9F\x98\x80";
  ASSERT_TRUE(sender().type_text(typed));
  EXPECT_TRUE(window.wait_line("edit-change text=" + typed));
  EXPECT_TRUE(window.has_line("char U+00FC"));

  ASSERT_TRUE(sender().press_key(*key_to_vk("backspace")));
  EXPECT_TRUE(window.wait_line("keydown vk=0x8"));
  EXPECT_TRUE(window.wait_line("keyup vk=0x8"));
  ASSERT_TRUE(sender().key_down(*key_to_vk("end")));
  ASSERT_TRUE(sender().key_up(*key_to_vk("end")));
  EXPECT_TRUE(window.wait_line("keyup vk=0x23"));
}

TEST(Win32Input, ClicksArriveAtTheirCoordinates) {
  TestWindow window("Orvik clicking window");
  ASSERT_NE(window.hwnd, nullptr);
  focus(window, "orvik clicking");
  POINT p{400, 200};  // client area, clear of the edit and the buttons
  ASSERT_TRUE(ClientToScreen(window.hwnd, &p));
  ASSERT_TRUE(sender().click(p.x, p.y));
  EXPECT_TRUE(window.wait_line("lbuttondown x=400 y=200"));
  ASSERT_TRUE(sender().right_click(p.x, p.y - 10));
  EXPECT_TRUE(window.wait_line("rbuttondown x=400 y=190"));
  ASSERT_TRUE(sender().double_click(p.x - 10, p.y));
  EXPECT_TRUE(window.wait_line("lbuttondblclk x=390 y=200"));
}

}  // namespace
}  // namespace orvik::input
