/*
 * Handles the run subcommand by returning an error for every input, leaving the session and output
 * untouched.
 */
#include "cli/commands.hpp"

namespace orvik::cli {

CommandResult run_subcommand(Session&, Output&, commands::Run) {
  return Err(std::string("run is not available yet"));
}

}  // namespace orvik::cli
