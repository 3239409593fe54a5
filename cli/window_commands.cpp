// launch, list-windows, focus-window, window-state, window, get-clipboard and set-clipboard.
#include "cli/command_support.hpp"
#include "cli/records_json.hpp"
#include "session/session.hpp"

namespace orvik::cli {
namespace {

// Launches `exe` through the session and prints the line built from the returned process id; on a
// session error nothing is printed and its message becomes the error.
CommandResult launch(Session& session, Output& out, std::string_view exe) {
  const SessionResult<uint32_t> pid = session.launch(exe);
  if (!pid) return Err(pid.error().message());
  out.line(launch_line(*pid));
  return {};
}

// All window records are printed as one JSON document; a session error returns its message
// instead.
CommandResult list_windows(Session& session, Output& out) {
  const SessionResult<std::vector<windows::WindowRecord>> records = session.list_windows();
  if (!records) return Err(records.error().message());
  out.document(window_records_json(*records));
  return {};
}

}  // namespace

// Each overload handles one parsed command type, so the command's type alone picks the handler.
CommandResult run_subcommand(Session& session, Output& out, commands::Launch command) {
  return launch(session, out, command.exe);
}

CommandResult run_subcommand(Session& session, Output& out, commands::ListWindows) {
  return list_windows(session, out);
}

CommandResult run_subcommand(Session& session, Output& out, commands::FocusWindow command) {
  return acknowledged(out, session.focus_window(command.name));
}

CommandResult run_subcommand(Session& session, Output& out, commands::WindowState command) {
  return acknowledged(out, session.set_window_state(command.name, command.state));
}

// The combined window command picks its action from `op` and checks the options that action needs
// before calling the session.
CommandResult run_subcommand(Session& session, Output& out, commands::Window command) {
  if (command.op == "list") return list_windows(session, out);
  if (command.op == "focus") {
    if (!command.name) return Err(std::string("--name required for op=focus"));
    return acknowledged(out, session.focus_window(*command.name));
  }
  if (command.op == "state") {
    if (!command.name) return Err(std::string("--name required for op=state"));
    if (!command.state) return Err(std::string("--state required for op=state"));
    return acknowledged(out, session.set_window_state(*command.name, *command.state));
  }
  if (command.op == "launch") {
    // When both are given, --exe wins over --name, and a lone --name is launched as the
    // executable.
    if (command.exe) return launch(session, out, *command.exe);
    if (command.name) return launch(session, out, *command.name);
    return Err(std::string("--exe or --name required for op=launch"));
  }
  // Any other op, including an empty one, is rejected with the list of valid ops.
  return Err("unknown op '" + command.op + "'; use list|focus|state|launch");
}

CommandResult run_subcommand(Session& session, Output& out, commands::GetClipboard) {
  const SessionResult<std::string> text = session.get_clipboard();
  if (!text) return Err(text.error().message());
  // The clipboard text is written through json_string, not as raw text.
  out.line(json_string(*text));
  return {};
}

CommandResult run_subcommand(Session& session, Output& out, commands::SetClipboard command) {
  return acknowledged(out, session.set_clipboard(command.text));
}

}  // namespace orvik::cli
