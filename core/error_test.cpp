#include "core/error.hpp"

#include <gtest/gtest.h>

namespace orvik {
namespace {

struct MessageCase {
  CoreError error;
  std::string message;
};

TEST(CoreError, EveryVariantRendersItsMessage) {
  const std::vector<MessageCase> cases = {
      {CoreError::win32(0, "stopped"), "Win32 error 0x00000000 in stopped"},
      {CoreError::win32(5, "OpenClipboard"), "Win32 error 0x00000005 in OpenClipboard"},
      {CoreError::win32(0x80070005u, "CreateProcessW"), "Win32 error 0x80070005 in CreateProcessW"},
      {CoreError::com_init("boom"), "COM initialization failed: boom"},
      {CoreError::uia_unavailable("notepad"), "UIA not available for process: notepad"},
      {CoreError::process_not_found("Calc"), "Process not found: Calc"},
      {CoreError::worker_panic("task 3 panicked"), "STA worker panicked: task 3 panicked"},
      {CoreError::job_timeout(), "STA job exceeded timeout"},
      {CoreError::circuit_open(), "STA pool circuit breaker open after repeated panics"},
      {CoreError::window_gone(), "Target window is gone"},
      {CoreError::window_minimized("Notepad"),
       "Window 'Notepad' is minimized; restore it first (orvik_window op=focus name=Notepad)"},
      {CoreError::focus_failed("Untitled"), "Could not confirm foreground for window: Untitled"},
      {CoreError::not_actionable_in_background("click"),
       "Element not actionable in background mode: click"},
      {CoreError::no_background_path("click_at"),
       "'click_at' has no background path and the focus policy is 'background'; call "
       "orvik_set_focus_policy with 'prefer_background' or 'foreground' to allow real input"},
      {CoreError::type_not_verified("hi\n"),
       "typed \"hi\\n\" but the control's value did not change; the keystrokes did not land"},
      {CoreError::type_partial("a\"b", "a"),
       "typed \"a\\\"b\" but the control only holds \"a\"; the target accepted some input and "
       "dropped the rest"},
      {CoreError::foreground_busy(1500),
       "another orvik process held the foreground input lease for 1500ms"},
      {CoreError::background_unsupported("type", 0x1a2b),
       "background type not supported by target window (hwnd 0x1a2b)"},
      {CoreError::capture_failed("x"), "window capture failed: x"},
      {CoreError::desktop("y"), "desktop error: y"},
  };
  for (const MessageCase& c : cases) EXPECT_EQ(c.error.message(), c.message) << c.error.debug();
}

TEST(CoreError, NoTextControlIsTheFullSentenceWithoutFullStop) {
  const std::string m = CoreError::no_text_control().message();
  EXPECT_EQ(m.size(), 231u);
  EXPECT_NE(m.back(), '.');
  EXPECT_TRUE(m.starts_with("no message-postable text control in that window;"));
}

TEST(CoreError, DebugFormNamesVariantAndFields) {
  EXPECT_EQ(CoreError::win32(5, "OpenClipboard").debug(),
            "Win32 { code: 5, context: \"OpenClipboard\" }");
  EXPECT_EQ(CoreError::com_init("x").debug(), "ComInit(\"x\")");
  EXPECT_EQ(CoreError::job_timeout().debug(), "JobTimeout");
  EXPECT_EQ(CoreError::type_partial("a", "b").debug(), "TypePartial { wanted: \"a\", got: \"b\" }");
  EXPECT_EQ(CoreError::background_unsupported("click", 255).debug(),
            "BackgroundUnsupported { action: \"click\", hwnd: 255 }");
}

TEST(CoreError, FromComFormatsMessageAndCode) {
  EXPECT_EQ(CoreError::from_com(0x80004005u, "").message(),
            "COM initialization failed: 0x80004005");
  EXPECT_EQ(CoreError::from_com(0x80070005u, "Access is denied.\r\n").message(),
            "COM initialization failed: Access is denied. (0x80070005)");
  EXPECT_EQ(CoreError::from_com(0x8000FFFFu, " \t\n").text(), "0x8000FFFF");
}

TEST(CoreError, HresultFromWin32) {
  EXPECT_EQ(hresult_from_win32(0), 0u);
  EXPECT_EQ(hresult_from_win32(5), 0x80070005u);
  EXPECT_EQ(hresult_from_win32(0x12345), 0x80072345u);
}

TEST(CoreError, TextsBuiltAtRunTimeAreKept) {
  std::string step = "Capture ";
  step += std::to_string(42);
  CoreError win32 = CoreError::win32(0, step);
  CoreError background = CoreError::background_unsupported(step, 0x1a2b);
  step.assign(64, 'x');  // the caller's buffer is reused
  step.clear();
  step.shrink_to_fit();
  EXPECT_EQ(win32.message(), "Win32 error 0x00000000 in Capture 42");
  EXPECT_EQ(background.message(),
            "background Capture 42 not supported by target window (hwnd 0x1a2b)");
}

}  // namespace
}  // namespace orvik
