#include "cli/dispatch.hpp"

#include "cli/serve.hpp"

namespace orvik::cli {

Result<void, std::string> run_command(Cli cli, Output&) {
  if (std::holds_alternative<commands::Serve>(cli.command)) return serve_mcp();
  return Err(std::string(command_name(cli.command)) + " is not available yet");
}

Result<void, std::string> run_command(Cli cli) {
  ConsoleOutput out;
  return run_command(std::move(cli), out);
}

}  // namespace orvik::cli
