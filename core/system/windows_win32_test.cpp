/*
 * Exercises the Win32 backend through WindowManager against real test windows. It covers listing a
 * window with a non-ASCII title, focusing by a title fragment in different case, the not-found
 * error and the foreground rectangle. It also covers maximize, minimize, restore and close. Every
 * WindowManager here uses the real system backend and clock with the foreground focus policy.
 */
#include <gtest/gtest.h>

#include "core/input/focus_policy.hpp"
#include "core/system/windows.hpp"
#include "tests/support/test_window_win32.hpp"

namespace orvik::windows {
namespace {

using test::TestWindow;

// As with ORVIK_FOCUS_POLICY=foreground; the process's own policy is read once and shared.
WindowManager foreground_windows() {
  static FocusPolicyCell policy([] { return std::optional<std::string>("foreground"); });
  return WindowManager(system_window_backend(), system_clock(),
                       [] { return policy.get() != FocusPolicy::Background; });
}

// Lists windows afresh on each call, so the record reflects the window's current state; returns
// empty when the window is not among the listed records.
std::optional<WindowRecord> record_of(HWND hwnd) {
  for (const WindowRecord& r : foreground_windows().list_windows()) {
    if (r.hwnd == reinterpret_cast<WindowHandle>(hwnd)) return r;
  }
  return std::nullopt;
}

TEST(Win32Windows, ListFindAndFocusByUnicodeTitle) {
  TestWindow first(
      "Orvik \xC3\x9C"
      "bung \xD0\xA2\xD0\x95\xD0\xA1\xD0\xA2 one");  // Übung ТЕСТ
  TestWindow second("Orvik plain two");
  ASSERT_NE(first.hwnd, nullptr);
  ASSERT_NE(second.hwnd, nullptr);

  const std::optional<WindowRecord> listed = record_of(first.hwnd);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->title,
            "Orvik \xC3\x9C"
            "bung \xD0\xA2\xD0\x95\xD0\xA1\xD0\xA2 one");
  EXPECT_EQ(listed->pid, first.pid);
  EXPECT_EQ(listed->state, "normal");

  WindowManager windows = foreground_windows();
  // The query differs from the title in case, including in its non-ASCII letters, so this passes
  // only if matching ignores case beyond ASCII.
  ASSERT_TRUE(
      windows.focus_window("\xC3\xBC"
                           "bung \xD1\x82\xD0\xB5\xD1\x81\xD1\x82"));  // übung тест
  EXPECT_EQ(GetForegroundWindow(), first.hwnd);
  ASSERT_TRUE(windows.focus_window("PLAIN TWO"));
  EXPECT_EQ(GetForegroundWindow(), second.hwnd);
  EXPECT_TRUE(record_of(second.hwnd)->focused);
  EXPECT_EQ(windows.focus_window("no such orvik window").error().message(),
            "Process not found: no such orvik window");

  // Compared with GetWindowRect on the second window, which the previous focus_window call left in
  // the foreground.
  RECT expected;
  ASSERT_TRUE(GetWindowRect(second.hwnd, &expected));
  EXPECT_EQ(
      windows.foreground_window_rect(),
      std::optional<Rect>(Rect{expected.left, expected.top, expected.right, expected.bottom}));
}

TEST(Win32Windows, ShowStatesAndClose) {
  TestWindow window("Orvik states window");
  ASSERT_NE(window.hwnd, nullptr);
  WindowManager windows = foreground_windows();

  ASSERT_TRUE(windows.apply_window_state("orvik STATES", ShowState::Maximize));
  EXPECT_TRUE(window.wait_line("size state=maximized"));
  ASSERT_TRUE(windows.apply_window_state("orvik states", ShowState::Minimize));
  EXPECT_TRUE(window.wait_line("size state=minimized"));
  // The listed state may lag behind the window's own report, so it is polled with test::eventually
  // rather than read once.
  EXPECT_TRUE(test::eventually([&] { return record_of(window.hwnd)->state == "minimized"; }));
  ASSERT_TRUE(windows.apply_window_state("orvik states", ShowState::Restore));
  EXPECT_TRUE(test::eventually([&] { return !IsIconic(window.hwnd); }));
  // Closing is checked from the window's side: it must report the close and then exit.
  ASSERT_TRUE(windows.apply_window_state("orvik states", ShowState::Close));
  EXPECT_TRUE(window.wait_line("close"));
  EXPECT_TRUE(window.exited(5000));
}

}  // namespace
}  // namespace orvik::windows
