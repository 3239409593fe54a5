// The subcommands in process, on a session over the stand-in desktop: what a raised emergency
// stop blocks and what it leaves alone, and that a result that cannot be written is fatal.
#include <gtest/gtest.h>

#include "cli/commands.hpp"
#include "core/standin/desktop.hpp"
#include "session/session.hpp"

namespace orvik::cli {
namespace {

using nlohmann::json;

// Before each test, the Desktop singleton is loaded with one foreground window "Editor" holding an
// invokable "OK" button, clipboard text, a screen size, and one launchable program whose directory
// is on the search path.
class CommandsOnStandin : public testing::Test {
 protected:
  void SetUp() override {
    standin::Desktop::instance().load(json::parse(R"({
      "windows": [{"hwnd": 100, "title": "Editor", "pid": 42, "foreground": true,
                   "rect": [0, 0, 200, 100], "fill": [200, 10, 10],
                   "elements": [{"name": "OK", "role": "button", "rect": [10, 10, 60, 30],
                                 "patterns": ["invoke"]}]}],
      "clipboard": "text",
      "screen": {"width": 320, "height": 200},
      "programs": ["C:\\Windows\\notepad.exe"], "search_path": ["C:\\Windows"]})"));
  }

  // process_session_platform supplies everything except is_stopped, which is replaced by a fixed
  // answer so each test chooses whether the emergency stop reads as raised.
  std::unique_ptr<Session> session(bool stopped) {
    SessionPlatform platform = process_session_platform();
    platform.is_stopped = [stopped] { return stopped; };
    return std::make_unique<Session>(platform, std::move(uia::create_automation()).value());
  }

  // Runs one subcommand against a StringOutput and pairs its result with everything it wrote to
  // stdout.
  template <class Command>
  std::pair<CommandResult, std::string> run(Session& s, Command command) {
    StringOutput out;
    CommandResult result = run_subcommand(s, out, std::move(command));
    return {std::move(result), out.out};
  }
};

// With the stop raised, every input command fails with the stop message and writes nothing,
// including each key form (down:, up:, chord), while listing windows, clipboard, launch, describe,
// see, snapshot and window state still succeed with their usual output.
TEST_F(CommandsOnStandin, AStopBlocksInputButNotWindowsClipboardLaunchOrCaptures) {
  const std::unique_ptr<Session> stopped = session(true);
  const std::string message = "Orvik stopped by emergency stop (Ctrl+Alt+G)";
  const auto blocked = [&](auto command) {
    auto [result, out] = run(*stopped, std::move(command));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), message);
    EXPECT_EQ(out, "");
  };
  blocked(commands::Click{"OK", std::nullopt});
  blocked(commands::Type{"OK", std::nullopt, "x"});
  blocked(commands::ClickAt{1, 1});
  blocked(commands::Press{"enter"});
  blocked(commands::Hotkey{{"ctrl"}, "s"});
  blocked(commands::Key{"down:shift"});
  blocked(commands::Key{"up:shift"});
  blocked(commands::Key{"ctrl+s"});
  // No recorded effects shows that none of the blocked commands touched the desktop before
  // failing.
  EXPECT_TRUE(standin::Desktop::instance().effects().empty());

  const auto works = [&](auto command, const std::string& starts) {
    auto [result, out] = run(*stopped, std::move(command));
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
    EXPECT_TRUE(out.starts_with(starts)) << out;
  };
  works(commands::ListWindows{}, "[\n  {\n    \"focused\": true,\n    \"name\": \"Editor\"");
  works(commands::GetClipboard{}, "\"text\"\n");
  works(commands::SetClipboard{"new"}, "{\"ok\":true}\n");
  works(commands::Launch{"notepad"}, "{\"pid\":");
  works(commands::Describe{std::nullopt, std::nullopt}, "[\n  {\n    \"bottom\": 30,");
  works(commands::See{"fast", std::nullopt, std::nullopt}, "[\n  {\n    \"bottom\": 30,");
  works(commands::Snapshot{std::nullopt, true}, "{\"jpeg_base64\":\"/9j/");
  works(commands::WindowState{"editor", "minimize"}, "{\"ok\":true}\n");
}

// The click is performed before its result is written, so the throw leaves one recorded effect;
// the write failure propagates as an exception rather than becoming a CommandResult error.
TEST_F(CommandsOnStandin, AResultThatCannotBeWrittenIsFatalAfterTheAction) {
  const std::unique_ptr<Session> s = session(false);
  StringOutput broken;
  broken.fail_out = true;
  EXPECT_THROW((void)run_subcommand(*s, broken, commands::Click{"OK", std::nullopt}),
               StringOutput::StdoutFailed);
  EXPECT_EQ(standin::Desktop::instance().effects().size(), 1u);  // the click happened
  EXPECT_THROW((void)run_subcommand(*s, broken, commands::ListWindows{}),
               StringOutput::StdoutFailed);
}

}  // namespace
}  // namespace orvik::cli
