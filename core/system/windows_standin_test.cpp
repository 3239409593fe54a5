#include <gtest/gtest.h>

#include "core/standin/desktop.hpp"
#include "core/system/windows.hpp"

namespace orvik::windows {
namespace {

using nlohmann::json;

json fixture() {
  // Window 100 is the foreground and the only one with a rectangle. 101 is hidden and 102 is
  // untitled, so neither is listed. 103 is hidden but minimized, so it is listed. 104 is
  // maximized, and 105 refuses the foreground.
  return {{"windows",
           {{{"hwnd", 100},
             {"title", "Untitled - Notepad"},
             {"pid", 42},
             {"foreground", true},
             {"rect", {0, 0, 800, 600}}},
            {{"hwnd", 101}, {"title", "Hidden tool"}, {"pid", 43}, {"visible", false}},
            {{"hwnd", 102}, {"title", ""}, {"pid", 44}},
            {{"hwnd", 103},
             {"title", "\xC3\x89T\xC3\x89 Notes"},
             {"pid", 45},
             {"state", "minimized"},
             {"visible", false}},
            {{"hwnd", 104}, {"title", "Second notepad"}, {"pid", 46}, {"state", "maximized"}},
            {{"hwnd", 105}, {"title", "Locked"}, {"pid", 47}, {"focus_locked", true}}}}};
}

struct Harness {
  Harness() { standin::Desktop::instance().load(fixture()); }
  ManualClock clock;
  bool permitted = true;
  // The policy callback reads permitted, so a test can refuse raw input after the manager is
  // built.
  WindowManager manager{system_window_backend(), clock, [this] { return permitted; }};
};

std::vector<json> effects() {
  return standin::Desktop::instance().effects();
}

TEST(StandinWindows, ListsVisibleOrMinimizedTitledWindowsInOrder) {
  Harness h;
  const std::vector<WindowRecord> expected{
      {"Untitled - Notepad", "normal", 100, 42, true},
      {"\xC3\x89T\xC3\x89 Notes", "minimized", 103, 45, false},
      {"Second notepad", "normal", 104, 46, false},  // maximized lists as normal
      {"Locked", "normal", 105, 47, false},
  };
  EXPECT_EQ(h.manager.list_windows(), expected);
}

TEST(StandinWindows, LongTitlesAreCutTo511Units) {
  std::string title;
  // Each of the 600 two-byte characters is one UTF-16 unit, so the 511 units kept come back as
  // 1022 bytes.
  for (int i = 0; i < 600; ++i) title += "\xC3\xA9";
  standin::Desktop::instance().load({{"windows", {{{"hwnd", 1}, {"title", title}}}}});
  ManualClock clock;
  WindowManager manager(system_window_backend(), clock, [] { return true; });
  EXPECT_EQ(manager.list_windows().at(0).title, title.substr(0, 511 * 2));
}

TEST(StandinWindows, FocusTakesTheFirstMatchAndConfirms) {
  Harness h;
  ASSERT_TRUE(h.manager.focus_window("NOTEPAD"));  // already foreground: nothing to do
  EXPECT_TRUE(effects().empty());

  ASSERT_TRUE(h.manager.focus_window("\xC3\xA9t\xC3\xA9"));  // minimized: restored, then focused
  EXPECT_EQ(effects(), (std::vector<json>{{{"kind", "show"}, {"hwnd", 103}, {"state", "normal"}},
                                          {{"kind", "focus"}, {"hwnd", 103}}}));
  // Window 103 is second in the listing, right after 100.
  EXPECT_EQ(h.manager.list_windows()[1].focused, true);
  // Window 103 has no rectangle in the fixture, so the foreground rectangle is the empty Rect
  // rather than nothing.
  EXPECT_EQ(h.manager.foreground_window_rect(), std::optional<Rect>(Rect{}));
}

TEST(StandinWindows, FocusFailures) {
  {
    Harness h;
    h.permitted = false;  // refused before any window is looked at
    EXPECT_EQ(
        h.manager.focus_window("nothing like it").error().message(),
        "'focus_window' has no background path and the focus policy is 'background'; call "
        "orvik_set_focus_policy with 'prefer_background' or 'foreground' to allow real input");
  }
  {
    Harness h;
    // Window 101 has a matching title but is neither visible nor minimized, so it is never listed
    // and counts as not found.
    EXPECT_EQ(h.manager.focus_window("Hidden").error().message(), "Process not found: Hidden");
  }
  {
    Harness h;
    const auto start = h.clock.now();
    // Window 105 matches, but its focus lock makes the backend ignore the request, so only the
    // timeout ends the call.
    EXPECT_EQ(h.manager.focus_window("LOCKED").error().message(),
              "Could not confirm foreground for window: LOCKED");
    // Confirmation polls every 15 ms until the 600 ms are over.
    EXPECT_EQ(h.clock.now() - start, std::chrono::milliseconds(600));
  }
}

TEST(StandinWindows, ShowStatesActOnTheFirstMatchRegardlessOfPolicy) {
  Harness h;
  // Refusing raw input does not stop the show states.
  h.permitted = false;
  ASSERT_TRUE(h.manager.apply_window_state("notepad", ShowState::Maximize));
  ASSERT_TRUE(h.manager.apply_window_state("notepad", ShowState::Minimize));
  EXPECT_EQ(h.manager.list_windows()[0].state, "minimized");
  ASSERT_TRUE(h.manager.apply_window_state("notepad", ShowState::Restore));
  ASSERT_TRUE(h.manager.apply_window_state("second", ShowState::Close));
  EXPECT_EQ(effects(), (std::vector<json>{{{"kind", "show"}, {"hwnd", 100}, {"state", "maximized"}},
                                          {{"kind", "show"}, {"hwnd", 100}, {"state", "minimized"}},
                                          {{"kind", "show"}, {"hwnd", 100}, {"state", "normal"}},
                                          {{"kind", "close"}, {"hwnd", 104}}}));
  // Window 104 was closed, so of the four listed windows three remain: 100, 103 and 105.
  EXPECT_EQ(h.manager.list_windows().size(), 3u);
  EXPECT_EQ(h.manager.apply_window_state("Nope", ShowState::Close).error(),
            CoreError::process_not_found("Nope"));
}

TEST(StandinWindows, Rectangles) {
  Harness h;
  EXPECT_EQ(h.manager.window_rect(100), std::optional<Rect>(Rect{0, 0, 800, 600}));
  EXPECT_EQ(h.manager.foreground_window_rect(), std::optional<Rect>(Rect{0, 0, 800, 600}));
  EXPECT_EQ(h.manager.window_rect(0), std::nullopt);
  EXPECT_EQ(h.manager.window_rect(999), std::nullopt);
  // Once the foreground window 100 is closed, there is no foreground rectangle.
  ASSERT_TRUE(h.manager.apply_window_state("untitled", ShowState::Close));
  EXPECT_EQ(h.manager.foreground_window_rect(), std::nullopt);
}

}  // namespace
}  // namespace orvik::windows
