// run: one intent document from a file or standard input, run on the session; the run result
// is printed whatever its status.
#include "cli/commands.hpp"
#include "cli/intent_source.hpp"
#include "session/session.hpp"

namespace orvik::cli {

CommandResult run_subcommand(Session& session, Output& out, commands::Run command) {
  Result<std::string, std::string> text = read_intent_text(command.path);
  if (!text) return Err(std::move(text).error());
  SessionResult<RunResult> result = session.run_intent(*text);
  if (!result) return Err(result.error().message());
  out.line(result->to_pretty_json());
  return {};
}

}  // namespace orvik::cli
