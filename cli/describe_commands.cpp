// describe and see.
#include "cli/command_support.hpp"
#include "cli/records_json.hpp"
#include "session/session.hpp"

namespace orvik::cli {
namespace {

// Shared by describe and see: a failed session call becomes only its error message, otherwise the
// element list is written as one JSON document and the result is empty success.
CommandResult print_elements(Output& out, const SessionResult<std::vector<uia::ElementRecord>>& r) {
  if (!r) return Err(r.error().message());
  out.document(element_records_json(*r));
  return {};
}

CommandResult print_delta(Output& out, const SessionResult<MirrorDelta>& delta) {
  if (!delta) return Err(delta.error().message());
  out.document(to_json(*delta));
  return {};
}

}  // namespace

CommandResult run_subcommand(Session& session, Output& out, commands::Describe command) {
  // When since_seq tests true, window is ignored and the reply is the change set since that
  // sequence number instead of an element list.
  if (command.since_seq) return print_delta(out, session.describe_since(command.since_seq));
  return print_elements(out, session.describe(command.window));
}

CommandResult run_subcommand(Session& session, Output& out, commands::See command) {
  if (command.mode == "full") return print_elements(out, session.describe(command.window));
  if (command.mode == "delta") return print_delta(out, session.describe_since(command.since_seq));
  // Any other mode, including an empty one, takes the fast whole-screen description and ignores
  // window.
  return print_elements(out, session.describe_screen_fast());
}

}  // namespace orvik::cli
