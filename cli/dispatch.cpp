/*
 * Runs one parsed subcommand. serve is handed off with no session at all. For every other command,
 * the capture libraries are preloaded if the command may capture, one session is created and given
 * the CLI timeout, and the command is routed by its variant type to the matching run_subcommand
 * overload. serve, doctor or verify reaching that router ends the process through a fatal console
 * error.
 */
#include "cli/dispatch.hpp"

#include "cli/commands.hpp"
#include "cli/preload.hpp"
#include "cli/serve.hpp"
#include "core/system/console.hpp"
#include "session/session.hpp"

namespace orvik::cli {
namespace {

template <class Command>
CommandResult dispatch_one(Session& session, Output& out, Command&& command) {
  using C = std::decay_t<Command>;
  if constexpr (std::is_same_v<C, commands::Serve> || std::is_same_v<C, commands::Doctor> ||
                std::is_same_v<C, commands::Verify>) {
    console::fatal(std::string(command_name(Commands(command))) + " reached the dispatcher");
  } else {
    return run_subcommand(session, out, std::forward<Command>(command));
  }
}

// Whether the subcommand may capture the screen (a find that times out does).
bool may_capture(const Commands& command) {
  // An exclusion list: every command type not named here, including any type added to Commands
  // later, counts as possibly capturing and triggers the preload.
  return !std::holds_alternative<commands::ClickAt>(command) &&
         !std::holds_alternative<commands::Press>(command) &&
         !std::holds_alternative<commands::Hotkey>(command) &&
         !std::holds_alternative<commands::Key>(command) &&
         !std::holds_alternative<commands::Launch>(command) &&
         !std::holds_alternative<commands::ListWindows>(command) &&
         !std::holds_alternative<commands::FocusWindow>(command) &&
         !std::holds_alternative<commands::WindowState>(command) &&
         !std::holds_alternative<commands::Window>(command) &&
         !std::holds_alternative<commands::GetClipboard>(command) &&
         !std::holds_alternative<commands::SetClipboard>(command) &&
         !std::holds_alternative<commands::Describe>(command) &&
         !std::holds_alternative<commands::See>(command);
}

}  // namespace

Result<void, std::string> run_command(Cli cli, Output& out) {
  if (std::holds_alternative<commands::Serve>(cli.command)) return serve_mcp();
  // Before the session starts its threads.
  if (may_capture(cli.command)) preload_capture_libraries();
  SessionResult<std::unique_ptr<Session>> session = Session::create();
  if (!session) return Err(session.error().message());
  (*session)->set_timeout_ms(cli.timeout_ms);
  return std::visit(
      [&](auto&& command) {
        return dispatch_one(**session, out, std::forward<decltype(command)>(command));
      },
      std::move(cli.command));
}

Result<void, std::string> run_command(Cli cli) {
  ConsoleOutput out;
  return run_command(std::move(cli), out);
}

}  // namespace orvik::cli
