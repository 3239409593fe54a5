#pragma once
// What the command files share: the acknowledgement of a session operation.
#include "cli/commands.hpp"
#include "cli/json_text.hpp"
#include "session/error.hpp"

namespace orvik::cli {

// `{"ok":true}` when the operation succeeded, else its message.
inline CommandResult acknowledged(Output& out, const SessionResult<void>& result) {
  if (!result) return Err(result.error().message());
  out.line(kOkLine);
  return {};
}

}  // namespace orvik::cli
