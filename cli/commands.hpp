#pragma once
// One function per subcommand, grouped by file:
//   input_commands.cpp     click, click-at, type, press, hotkey, key
//   window_commands.cpp    launch, list-windows, focus-window, window-state, window,
//                          get-clipboard, set-clipboard
//   describe_commands.cpp  describe, see
//   capture_commands.cpp   screenshot, snapshot
//   ground_commands.cpp    find, act, query
//   run_command.cpp        run
// Each runs on the run's session, writes its one result through `out` on success, and
// returns the failure's message otherwise.
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.hpp"
#include "cli/output.hpp"
#include "core/result.hpp"

namespace orvik {
class Session;
}

namespace orvik::cli {

using CommandResult = Result<void, std::string>;

CommandResult run_subcommand(Session& session, Output& out, commands::Click command);
CommandResult run_subcommand(Session& session, Output& out, commands::ClickAt command);
CommandResult run_subcommand(Session& session, Output& out, commands::Type command);
CommandResult run_subcommand(Session& session, Output& out, commands::Press command);
CommandResult run_subcommand(Session& session, Output& out, commands::Hotkey command);
CommandResult run_subcommand(Session& session, Output& out, commands::Key command);

CommandResult run_subcommand(Session& session, Output& out, commands::Launch command);
CommandResult run_subcommand(Session& session, Output& out, commands::ListWindows command);
CommandResult run_subcommand(Session& session, Output& out, commands::FocusWindow command);
CommandResult run_subcommand(Session& session, Output& out, commands::WindowState command);
CommandResult run_subcommand(Session& session, Output& out, commands::Window command);
CommandResult run_subcommand(Session& session, Output& out, commands::GetClipboard command);
CommandResult run_subcommand(Session& session, Output& out, commands::SetClipboard command);

CommandResult run_subcommand(Session& session, Output& out, commands::Describe command);
CommandResult run_subcommand(Session& session, Output& out, commands::See command);

CommandResult run_subcommand(Session& session, Output& out, commands::Screenshot command);
CommandResult run_subcommand(Session& session, Output& out, commands::Snapshot command);

CommandResult run_subcommand(Session& session, Output& out, commands::Find command);
CommandResult run_subcommand(Session& session, Output& out, commands::Act command);
CommandResult run_subcommand(Session& session, Output& out, commands::Query command);

CommandResult run_subcommand(Session& session, Output& out, commands::Run command);

// How `key` reads its key text.
struct KeyAction {
  enum class Kind { Down, Up, Press, Chord };
  Kind kind = Kind::Press;
  std::vector<std::string> mods;  // Chord only
  std::string key;
  friend bool operator==(const KeyAction&, const KeyAction&) = default;
};
KeyAction parse_key_text(std::string_view keys);

}  // namespace orvik::cli
