#pragma once
// Turns one parsed subcommand into its effect and result on standard output.
#include <string>

#include "cli/cli.hpp"
#include "core/result.hpp"

namespace orvik::cli {

// Success, or the message that start-up prints as "orvik: {message}" with status 1.
Result<void, std::string> run_command(Cli cli);

}  // namespace orvik::cli
