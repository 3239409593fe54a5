#pragma once
// The program's main flow, shared by the Windows and native entry points.
#include <vector>

#include "cli/arg_parser.hpp"

namespace orvik::cli {

// Runs one command line (without the program name) and returns the exit status.
int run_app(const std::vector<Arg>& args);

}  // namespace orvik::cli
