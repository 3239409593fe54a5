// find, act and query: grounding a target and acting at it, and reading named fields off the
// screen with the vision model.
#include "cli/commands.hpp"
#include "cli/ground_output.hpp"
#include "session/locator.hpp"
#include "session/session.hpp"

namespace orvik::cli {

namespace {

// Builds a target from the four optional arguments and grounds it through the session in the given
// mode. A bad argument combination returns the builder's message; a grounding failure returns the
// session error's message.
Result<GroundHit, std::string> ground_from_args(Session& session, std::optional<std::string> name,
                                                std::optional<std::string> role,
                                                std::optional<std::string> description,
                                                std::optional<std::string> text,
                                                DispatchMode mode) {
  Result<GroundTarget, std::string> target = ground_target_from_args(
      std::move(name), std::move(role), std::move(description), std::move(text));
  if (!target) return Err(std::move(target).error());
  SessionResult<GroundHit> hit = session.ground(std::move(target).value(), mode);
  if (!hit) return Err(hit.error().message());
  return std::move(hit).value();
}

// Collapses a session outcome into a command result that carries only the error's message.
CommandResult session_message(const SessionResult<void>& done) {
  if (!done) return Err(done.error().message());
  return {};
}

// Matches the action name exactly and case-sensitively. Anything else, including an empty name, is
// an error that lists the five accepted actions.
CommandResult act_at(Session& session, const commands::Act& command, Point at) {
  const std::string& action = command.action;
  if (action == "click") return session_message(session.click_at(at.x, at.y));
  if (action == "double_click") return session_message(session.double_click_at(at.x, at.y));
  if (action == "right_click") return session_message(session.right_click_at(at.x, at.y));
  if (action == "hover") return session_message(session.hover_at(at.x, at.y));
  if (action == "type") {
    // The text is checked before clicking, so a missing --text-input leaves the screen untouched.
    if (!command.text_input) return Err(std::string("action=type requires --text-input"));
    // Typing happens only after the click at the center has succeeded.
    if (CommandResult clicked = session_message(session.click_at(at.x, at.y)); !clicked) {
      return clicked;
    }
    // Typing goes straight to the platform's input: its error is the bare platform message.
    CoreResult<void> typed = session.platform().input.type_text(*command.text_input);
    if (!typed) return Err(typed.error().message());
    return {};
  }
  return Err("unknown action '" + action + "'; use click|type|double_click|right_click|hover");
}

}  // namespace

// The mode text is parsed into a dispatch mode, and the hit is printed as a locate document;
// nothing is written on failure.
CommandResult run_subcommand(Session& session, Output& out, commands::Find command) {
  Result<GroundHit, std::string> hit = ground_from_args(
      session, std::move(command.name), std::move(command.role), std::move(command.description),
      std::move(command.text), parse_dispatch_mode(command.mode));
  if (!hit) return Err(std::move(hit).error());
  out.document(locate_output(*hit));
  return {};
}

CommandResult run_subcommand(Session& session, Output& out, commands::Act command) {
  // act always grounds in Instant mode, and looks at its action only once grounded.
  Result<GroundHit, std::string> hit = ground_from_args(
      session, std::move(command.name), std::move(command.role), std::move(command.description),
      std::move(command.text), DispatchMode::Instant);
  if (!hit) return Err(std::move(hit).error());
  // The act document is printed only after the action succeeds, so a failed action writes no
  // output.
  if (CommandResult done = act_at(session, command, hit->center); !done) return done;
  out.document(act_output(*hit));
  return {};
}

CommandResult run_subcommand(Session& session, Output& out, commands::Query command) {
  // With --window, region becomes the rect of the window whose title matches; without it,
  // extract_fields receives no region.
  const std::vector<std::string> fields = query_field_list(command.fields);
  std::optional<Rect> region;
  if (command.window) {
    SessionResult<std::vector<windows::WindowRecord>> listed = session.list_windows();
    if (!listed) return Err(listed.error().message());
    const std::optional<windows::WindowRecord> match =
        window_title_match(std::move(listed).value(), *command.window);
    if (!match) return Err("no window matching '" + *command.window + "'");
    // The window list is fetched fresh on each call, and the rect comes straight from the
    // platform; a missing rect is reported as its own error.
    region = session.platform().windows.window_rect(match->hwnd);
    if (!region) return Err("could not get rect for window '" + *command.window + "'");
  }
  SessionResult<nlohmann::json> object = session.extract_fields(fields, region);
  if (!object) return Err(object.error().message());
  out.document(*object);
  return {};
}

}  // namespace orvik::cli
