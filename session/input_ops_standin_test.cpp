/*
 * Tests the session's input operations against the fixture's scripted desktop: element clicks and
 * typing, key presses, hotkeys, key holds, coordinate input, window state, and the window,
 * clipboard and launch pass-throughs. Each test sets the fixture's switches: permit for the focus
 * policy, stopped for the emergency stop, and input_checks_left for a stop that arrives partway
 * through an operation. It then compares both the folded result message and the list of effects
 * the fixture recorded. Checking the effects as well as the message proves that a refused or
 * failed operation sent nothing.
 */
#include <gtest/gtest.h>

#include "session/session_test_fixture.hpp"

namespace orvik {
namespace {

using Effects = std::vector<std::string>;

class InputOpsTest : public testing_support::SessionFixture {
 protected:
  // Looks an element up by name for a test. On a failed find it records a non-fatal failure naming
  // the element and returns nullptr.
  uia::ElementPtr element(std::string_view name) {
    // A zero timeout makes find try once instead of waiting out the session's default, and the
    // setting is left at zero afterwards.
    session().set_timeout_ms(0);
    SessionResult<uia::ElementPtr> found = session().find(By::name(std::string(name)));
    EXPECT_TRUE(found.ok()) << name;
    return found.ok() ? std::move(found).value() : nullptr;
  }

  static std::string message(const SessionResult<void>& result) {
    // Folds success and failure into one string, so a single EXPECT_EQ checks either outcome.
    return result.ok() ? "ok" : result.error().message();
  }

  // The focus policy's refusal of an action that needs raw input.
  static std::string refused(std::string_view action) {
    // Builds the expected refusal through the same from_core conversion the session uses, so the
    // tests never hard-code its text.
    return SessionError::from_core(CoreError::no_background_path(action)).message();
  }
};

// Patterns are tried before raw input. The disabled check comes before any action, and an element
// with no pattern falls through to the input layer, where the background policy refuses it.
TEST_F(InputOpsTest, ElementActionsUsePatternsFirstAndRefuseDisabledElements) {
  permit = false;  // the background policy: patterns only
  EXPECT_EQ(message(session().click_element(*element("OK Button"))), "ok");
  EXPECT_EQ(message(session().type_into_element(*element("Search"), "hello")), "ok");
  EXPECT_EQ(message(session().click_element(*element("Save"))),
            "Element not interactable: Save - element is disabled");
  EXPECT_EQ(message(session().type_into_element(*element("Save"), "x")),
            "Element not interactable: Save - element is disabled");
  // No pattern, and the policy refuses synthesised input: the gate of the input layer holds.
  EXPECT_EQ(message(session().click_element(*element("Plain"))), refused("click"));
  // The disabled and refused calls left nothing; only the two pattern actions were recorded.
  EXPECT_EQ(effects(), (Effects{"invoke OK Button", "set_value Search=hello"}));
}

// Under the fixture's default policy, which permits raw input, an element with no pattern is
// clicked at its centre. Here that is recorded as a left click at 130,20.
TEST_F(InputOpsTest, WithoutAPatternTheCentreIsClickedWherePermitted) {
  EXPECT_EQ(message(session().click_element(*element("Plain"))), "ok");
  EXPECT_EQ(effects(), (Effects{"left 130,20"}));
}

// The elements are found before the stop is raised, so that only the operations below meet it.
TEST_F(InputOpsTest, TheStopComesBeforeEverythingElse) {
  uia::ElementPtr ok = element("OK Button");
  uia::ElementPtr save = element("Save");
  stopped = true;
  const std::string stop = "Orvik stopped by emergency stop (Ctrl+Alt+G)";
  EXPECT_EQ(message(session().click_element(*ok)), stop);
  // Save is disabled, yet the stop message wins, so the stop is tested before the enabled check.
  EXPECT_EQ(message(session().type_into_element(*save, "x")), stop) << "before the enabled test";
  EXPECT_EQ(message(session().press("enter")), stop);
  // An unknown key still yields the stop, so the stop is tested before the key name is parsed.
  EXPECT_EQ(message(session().hotkey({}, "nosuchkey")), stop);
  EXPECT_EQ(message(session().key_down("shift")), stop);
  EXPECT_EQ(message(session().key_up("shift")), stop);
  EXPECT_EQ(message(session().click_at(1, 2)), stop);
  EXPECT_EQ(message(session().double_click_at(1, 2)), stop);
  EXPECT_EQ(message(session().right_click_at(1, 2)), stop);
  EXPECT_EQ(message(session().hover_at(1, 2)), stop);
  // wait_for_idle checks the stop before its first capture.
  EXPECT_EQ(message(session().wait_for_idle(1000, 3)), stop);
  EXPECT_TRUE(effects().empty());

  // The window, clipboard and launch operations are not blocked.
  EXPECT_TRUE(session().list_windows().ok());
  EXPECT_TRUE(session().get_clipboard().ok());
  EXPECT_EQ(message(session().set_clipboard("kept")), "ok");
}

// Key names match case-insensitively. A single character either maps to a key code or is sent as
// text. An empty string or two characters is an unknown key name and sends nothing.
TEST_F(InputOpsTest, PressTakesKeyNamesOrOneCharacter) {
  const struct {
    std::string key;
    std::string result;
    Effects effects;
  } cases[] = {
      {"eNtEr", "ok", {"key 13 down", "key 13 up"}},
      {"a", "ok", {"key 65 down", "key 65 up"}},
      {"+", "ok", {"key 187 down", "key 187 up"}},
      {"-", "ok", {"text -"}},
      {"\xC3\xA9", "ok", {"text \xC3\xA9"}},
      {"ab", "Core error: Win32 error 0x00000000 in unknown key name", {}},
      {"", "Core error: Win32 error 0x00000000 in unknown key name", {}},
  };
  for (const auto& c : cases) {
    // Each case reloads the default windows before it runs, and its effects are compared on their
    // own.
    load(default_windows());
    EXPECT_EQ(message(session().press(c.key)), c.result) << c.key;
    EXPECT_EQ(effects(), c.effects) << c.key;
  }
}

// Modifiers go down in the given order and come up in reverse, around the key's own down and up.
// Names match case-insensitively, and a repeated modifier is pressed and released twice rather
// than merged. An unknown modifier or key fails with nothing sent, so every name is parsed before
// the first key goes down.
TEST_F(InputOpsTest, HotkeysHoldTheModifiersAroundTheKeyAndAlwaysReleaseThem) {
  using Mods = std::vector<std::string>;
  const struct {
    Mods modifiers;
    std::string key;
    std::string result;
    Effects effects;
  } cases[] = {
      {{"Ctrl", "Shift"},
       "s",
       "ok",
       {"key 17 down", "key 16 down", "key 83 down", "key 83 up", "key 16 up", "key 17 up"}},
      {{}, "c", "ok", {"key 67 down", "key 67 up"}},
      {{"alt", "ALT"},
       "tab",
       "ok",
       {"key 18 down", "key 18 down", "key 9 down", "key 9 up", "key 18 up", "key 18 up"}},
      {{"Ctrl", "Cmd"},
       "nosuchkey",
       "Core error: Win32 error 0x00000000 in unknown modifier name",
       {}},
      {{"win"}, "nosuchkey", "Core error: Win32 error 0x00000000 in unknown key name", {}},
  };
  for (const auto& c : cases) {
    load(default_windows());
    EXPECT_EQ(message(session().hotkey(c.modifiers, c.key)), c.result) << c.key;
    EXPECT_EQ(effects(), c.effects) << c.key;
  }
}

// input_checks_left limits how many key-downs the input layer lets through before it reports the
// stop. With 1, Ctrl goes down and Shift is refused; the releases still go out for what went down.
TEST_F(InputOpsTest, AChordThatFailsHalfwayReleasesWhatWentDown) {
  // The stop arrives after the operation's own test: the second key-down is refused.
  input_checks_left = 1;
  const std::vector<std::string> mods{"ctrl", "shift"};
  EXPECT_EQ(message(session().hotkey(mods, "s")), "Core error: Win32 error 0x00000000 in stopped");
  EXPECT_EQ(effects(), (Effects{"key 17 down", "key 17 up"}));

  // The key press itself fails: both modifiers still go up.
  load(default_windows());
  // With 2, both modifiers go down, the key itself is refused, and Shift and then Ctrl are
  // released.
  input_checks_left = 2;
  EXPECT_EQ(message(session().hotkey(mods, "s")), "Core error: Win32 error 0x00000000 in stopped");
  EXPECT_EQ(effects(), (Effects{"key 17 down", "key 16 down", "key 16 up", "key 17 up"}));
}

// The refusal names the first raw action each operation attempts. For a hotkey that is its first
// key_down, so not even the modifier is sent.
TEST_F(InputOpsTest, UnderTheBackgroundPolicyKeysAndClicksAreRefusedUnsent) {
  permit = false;
  const std::vector<std::string> mods{"ctrl"};
  EXPECT_EQ(message(session().hotkey(mods, "s")), refused("key_down"));
  EXPECT_EQ(message(session().press("enter")), refused("press_key"));
  EXPECT_EQ(message(session().click_at(5, 5)), refused("click"));
  EXPECT_TRUE(effects().empty());
}

// key_down and key_up accept any case. The negative x of the right click is recorded as 0,0.
TEST_F(InputOpsTest, KeyHoldsAndCoordinateInput) {
  EXPECT_EQ(message(session().key_down("Shift")), "ok");
  EXPECT_EQ(message(session().key_up("shift")), "ok");
  EXPECT_EQ(message(session().key_down("hyper")),
            "Core error: Win32 error 0x00000000 in unknown key name");
  EXPECT_EQ(message(session().click_at(10, 20)), "ok");
  EXPECT_EQ(message(session().double_click_at(30, 40)), "ok");
  EXPECT_EQ(message(session().right_click_at(-5, 0)), "ok");
  // A double click is recorded as two left clicks at one point, and hovering adds no entry to the
  // effects list.
  EXPECT_EQ(message(session().hover_at(1, 1)), "ok");
  EXPECT_EQ(effects(), (Effects{"key 16 down", "key 16 up", "left 10,20", "left 30,40",
                                "left 30,40", "right 0,0"}))
      << "the stand-in screen clamps the pointer";
}

// "Maximize" is accepted in any case. "max" fails as an invalid state even for a missing window,
// so the state is parsed first. "close" parses, so the missing window is what is reported.
TEST_F(InputOpsTest, WindowStateIsParsedBeforeAnyWindowIsLookedUp) {
  EXPECT_EQ(message(session().set_window_state("Dialog", "Maximize")), "ok");
  EXPECT_EQ(message(session().set_window_state("No such window", "max")),
            "Core error: Win32 error 0x00000000 in invalid window state");
  EXPECT_EQ(message(session().set_window_state("No such window", "close")),
            "Core error: Process not found: No such window");
}

// The extra load settings give the clipboard its text and give launch a program list and a search
// path. With them, launch by bare name returns a nonzero process id. focus_window matches the
// title "Dialog" from "dialog".
TEST_F(InputOpsTest, WindowsClipboardAndLaunchPassThrough) {
  load(default_windows(), {{"clipboard", "copied"},
                           {"programs", {"C:\\Windows\\notepad.exe"}},
                           {"search_path", {"C:\\Windows"}}});
  SessionResult<std::vector<windows::WindowRecord>> listed = session().list_windows();
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].title, "Dialog");
  EXPECT_EQ(*session().get_clipboard(), "copied");
  EXPECT_EQ(message(session().set_clipboard("new")), "ok");
  EXPECT_EQ(*session().get_clipboard(), "new");
  EXPECT_EQ(message(session().focus_window("dialog")), "ok");
  EXPECT_EQ(message(session().focus_window("nothing")), "Core error: Process not found: nothing");
  SessionResult<uint32_t> pid = session().launch("notepad");
  EXPECT_TRUE(pid.ok() && *pid != 0);
  EXPECT_FALSE(session().launch("nosuchprogram").ok());
}

}  // namespace
}  // namespace orvik
