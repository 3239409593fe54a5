#include "cli/dispatch.hpp"

namespace orvik::cli {

Result<void, std::string> run_command(Cli cli) {
  return Err(std::string(command_name(cli.command)) + " is not available yet");
}

}  // namespace orvik::cli
