#include "cli/commands.hpp"

namespace orvik::cli {

CommandResult run_subcommand(Session&, Output&, commands::Find) {
  return Err(std::string("find is not available yet"));
}

CommandResult run_subcommand(Session&, Output&, commands::Act) {
  return Err(std::string("act is not available yet"));
}

CommandResult run_subcommand(Session&, Output&, commands::Query) {
  return Err(std::string("query is not available yet"));
}

}  // namespace orvik::cli
