#include "cli/dispatch.hpp"

#include "cli/commands.hpp"
#include "cli/serve.hpp"
#include "session/session.hpp"

namespace orvik::cli {

Result<void, std::string> run_command(Cli cli, Output& out) {
  if (std::holds_alternative<commands::Serve>(cli.command)) return serve_mcp();
  if (auto* run = std::get_if<commands::Run>(&cli.command)) {
    auto session = Session::create();
    if (!session) return Err(session.error().message());
    (*session)->set_timeout_ms(cli.timeout_ms);
    return run_subcommand(**session, out, *run);
  }
  return Err(std::string(command_name(cli.command)) + " is not available yet");
}

Result<void, std::string> run_command(Cli cli) {
  ConsoleOutput out;
  return run_command(std::move(cli), out);
}

}  // namespace orvik::cli
