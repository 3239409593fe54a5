#pragma once
// Turns one parsed subcommand into its effect and result on standard output.
#include <string>

#include "cli/cli.hpp"
#include "cli/output.hpp"
#include "core/result.hpp"

namespace orvik::cli {

// Success, or the message that start-up prints as "orvik: {message}" with status 1. `serve`
// runs without a session; every other subcommand gets one, built before any of its options is
// examined. doctor and verify never come here.
Result<void, std::string> run_command(Cli cli, Output& out);
// The same on the process's standard streams.
Result<void, std::string> run_command(Cli cli);

}  // namespace orvik::cli
