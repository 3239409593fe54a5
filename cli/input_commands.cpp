// click, click-at, type, press, hotkey and key.
#include "cli/command_support.hpp"
#include "session/locator.hpp"
#include "session/session.hpp"

namespace orvik::cli {
// Reads the key command's text. A case-sensitive "down:" or "up:" prefix holds or releases the
// whole rest as one key, with no split at "+". Otherwise the text splits at every "+": the last
// piece is the key and the earlier ones are the modifiers. For example, "ctrl+shift+s" gives mods
// {ctrl, shift} and key s. Pieces are never trimmed, and empty ones are kept, so "a++b" has mods
// {a, ""}.
KeyAction parse_key_text(std::string_view keys) {
  if (keys.starts_with("down:")) return {KeyAction::Kind::Down, {}, std::string(keys.substr(5))};
  if (keys.starts_with("up:")) return {KeyAction::Kind::Up, {}, std::string(keys.substr(3))};
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t plus; (plus = keys.find('+', start)) != std::string_view::npos; start = plus + 1) {
    parts.emplace_back(keys.substr(start, plus - start));
  }
  std::string last(keys.substr(start));
  // With no "+" at all, the text is one key press, including the empty text.
  if (parts.empty()) return {KeyAction::Kind::Press, {}, std::move(last)};
  return {KeyAction::Kind::Chord, std::move(parts), std::move(last)};
}

CommandResult run_subcommand(Session& session, Output& out, commands::Click command) {
  // The name and role become a locator first, so a rejected combination fails before the session
  // is searched at all.
  Result<By, std::string> by = by_from_args(std::move(command.name), std::move(command.role));
  if (!by) return Err(std::move(by).error());
  SessionResult<uia::ElementPtr> element = session.find(*by);
  if (!element) return Err(element.error().message());
  // The element stays referenced until the acknowledgement is out.
  return acknowledged(out, session.click_element(**element));
}

CommandResult run_subcommand(Session& session, Output& out, commands::Type command) {
  Result<By, std::string> by = by_from_args(std::move(command.name), std::move(command.role));
  if (!by) return Err(std::move(by).error());
  SessionResult<uia::ElementPtr> element = session.find(*by);
  if (!element) return Err(element.error().message());
  return acknowledged(out, session.type_into_element(**element, command.text));
}

CommandResult run_subcommand(Session& session, Output& out, commands::ClickAt command) {
  return acknowledged(out, session.click_at(command.x, command.y));
}

CommandResult run_subcommand(Session& session, Output& out, commands::Press command) {
  return acknowledged(out, session.press(command.key));
}

CommandResult run_subcommand(Session& session, Output& out, commands::Hotkey command) {
  return acknowledged(out, session.hotkey(command.mods, command.key));
}

CommandResult run_subcommand(Session& session, Output& out, commands::Key command) {
  const KeyAction action = parse_key_text(command.keys);
  switch (action.kind) {
    case KeyAction::Kind::Down: return acknowledged(out, session.key_down(action.key));
    case KeyAction::Kind::Up: return acknowledged(out, session.key_up(action.key));
    case KeyAction::Kind::Press: return acknowledged(out, session.press(action.key));
    // A chord leaves the switch and reaches the hotkey call below, with the parsed modifiers and
    // the last piece as the key.
    case KeyAction::Kind::Chord: break;
  }
  return acknowledged(out, session.hotkey(action.mods, action.key));
}

}  // namespace orvik::cli
