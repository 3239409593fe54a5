/*
 * Builds the automation session and the small helpers around it. Session::create acquires COM, the
 * emergency stop and the UI Automation object in that order, and returns on the first failure. It
 * then writes the credential line to standard error and hands ownership to the constructor. The
 * constructor wires the locator cache to the platform's clock. find_query_key maps a search into
 * the locator cache's key space, with "*" filling the slot the query does not constrain.
 */
#include "session/session.hpp"

#include "core/input/hotkey.hpp"
#include "core/system/console.hpp"
#include "core/system/env.hpp"
#include "core/text/unicode.hpp"

namespace orvik {
namespace {

// A value made only of white space counts as unset, so a key of " " is neither reported as SET nor
// stops the warning.
bool nonblank(const EnvLookup& env, const char* name) {
  const std::optional<std::string> value = env(name);
  return value && !text::trim_white_space(*value).empty();
}

}  // namespace

std::string vision_credential_line(const EnvLookup& env) {
  const bool nvidia = nonblank(env, "NVIDIA_API_KEY");
  const bool anthropic = nonblank(env, "ANTHROPIC_API_KEY");
  // Only NVIDIA_API_KEY and ANTHROPIC_API_KEY decide the warning; OPENAI_API_KEY is never
  // consulted here.
  if (!nvidia && !anthropic) {
    return "[orvik-session] WARNING: no vision API key configured; "
           "orvik_locate_by_description / orvik_click_by_description / "
           "orvik_type_by_description will fail. Set NVIDIA_API_KEY or ANTHROPIC_API_KEY.\n";
  }
  const std::optional<std::string> provider = env("ORVIK_VISION_PROVIDER");
  std::string line = "[orvik-session] vision providers configured: NVIDIA_API_KEY=";
  line += nvidia ? "SET" : "unset";
  line += " ANTHROPIC_API_KEY=";
  line += anthropic ? "SET" : "unset";
  line += " ORVIK_VISION_PROVIDER=";
  // The provider value is shown as given, untrimmed; it is a selector, not a key.
  line += provider ? *provider : "unset (auto-detect)";
  line += '\n';
  return line;
}

LocatorKey locator_key_for(uint64_t hwnd, std::string_view role, std::string_view name) {
  return LocatorKey{hwnd, std::string(role), std::string(name)};
}

std::optional<LocatorKey> find_query_key(const By& by, uint64_t foreground_hwnd) {
  switch (by.kind()) {
    // A name query is keyed as (hwnd, "*", name), so it shares no entry with a role query for the
    // same window.
    case By::Kind::Name: return locator_key_for(foreground_hwnd, "*", by.text());
    case By::Kind::Role: return locator_key_for(foreground_hwnd, by.text(), "*");
    case By::Kind::Description: return std::nullopt;
  }
  // Reached only for a kind value outside the enumerators.
  return std::nullopt;
}

// If any step fails, the guards already acquired are destroyed on return, so COM is released
// again.
SessionResult<std::unique_ptr<Session>> Session::create() {
  CoreResult<uia::ComGuard> com = uia::ComGuard::init_mta();
  if (!com) return Err(SessionError::from_core(std::move(com).error()));
  if (CoreResult<void> started = input::start_emergency_stop(); !started) {
    return Err(SessionError::from_core(std::move(started).error()));
  }
  CoreResult<std::unique_ptr<uia::Automation>> automation = uia::create_automation();
  if (!automation) return Err(SessionError::from_core(std::move(automation).error()));

  // A line that cannot be written changes nothing for the run.
  static_cast<void>(
      console::write_all(console::Stream::Err,
                         vision_credential_line([](const char* name) { return env::get(name); })));

  return std::make_unique<Session>(process_session_platform(), std::move(automation).value(),
                                   std::move(com).value());
}

// locator_cache_ is built from platform_.clock, which is valid only because platform_ is declared
// before locator_cache_.
Session::Session(SessionPlatform platform, std::unique_ptr<uia::Automation> automation,
                 std::optional<uia::ComGuard> com)
    : com_(std::move(com)),
      platform_(std::move(platform)),
      locator_cache_(platform_.clock),
      automation_(std::move(automation)) {}

Session::~Session() = default;

uint64_t Session::foreground_window() const {
  return platform_.window_backend.foreground();
}

}  // namespace orvik
