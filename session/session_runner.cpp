/*
 * Runs one intent step against a SessionSteps and turns any failure into IntentError::OpFailed
 * carrying a message. Plain steps forward to the session. The text wait polls a UI Automation name
 * search, sleeping on the event bus's change counter between searches. The condition wait
 * re-evaluates a JSON-logic rule on a fixed interval. Navigation picks a browser window by title,
 * focuses that exact handle and then types the address. Every wait checks the emergency stop
 * before each attempt and gives up at a deadline taken from the runner's clock.
 */
#include "session/session_runner.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <type_traits>

#include "intent/jsonlogic.hpp"

namespace orvik {
namespace {

using std::chrono::milliseconds;

// Both overloads keep only the error's text, so OpFailed carries the session message or the plain
// string unchanged.
IntentResult<void> step_result(const SessionResult<void>& result) {
  if (result) return {};
  return Err(IntentError::op_failed(result.error().message()));
}

IntentResult<void> step_result(const Result<void, std::string>& result) {
  if (result) return {};
  return Err(IntentError::op_failed(result.error()));
}

// The pause before the next text search: short while the wait is young, longer later.
uint64_t text_pause_ms(uint64_t elapsed) {
  // For example, at 1200 ms elapsed the next search waits at most 75 ms, unless the UI changes
  // sooner.
  if (elapsed < 500) return 25;
  if (elapsed < 2000) return 75;
  return 150;
}

}  // namespace

// Plain substring match on the title, so "New Tab - Google Chrome" qualifies but "chrome" in lower
// case does not.
bool is_browser_title(std::string_view title) {
  constexpr std::array<std::string_view, 3> kBrowsers = {"Edge", "Chrome", "Firefox"};
  return std::any_of(kBrowsers.begin(), kBrowsers.end(),
                     [&](std::string_view word) { return title.find(word) != title.npos; });
}

IntentResult<void> SessionRunner::run_op(const Op& op) {
  return std::visit(
      [&](const auto& step) -> IntentResult<void> {
        using S = std::decay_t<decltype(step)>;
        // Each Op alternative must be listed here; the static_assert in the final branch stops
        // compilation for any unhandled alternative.
        if constexpr (std::is_same_v<S, Op::Click>) {
          return step_result(session_.click_named(step.target));
        } else if constexpr (std::is_same_v<S, Op::Type>) {
          return step_result(session_.type_into_named(step.target, step.text));
        } else if constexpr (std::is_same_v<S, Op::Press>) {
          return step_result(session_.press(step.key));
        } else if constexpr (std::is_same_v<S, Op::Hotkey>) {
          return step_result(session_.hotkey(step.modifiers, step.key));
        } else if constexpr (std::is_same_v<S, Op::WaitForText>) {
          // The TextWaitEnd is turned into step text: the deadline form, the search's own error or
          // the stop message.
          auto waited = wait_for_text(step.text, step.appears, step.timeout_ms);
          if (waited) return {};
          return Err(IntentError::op_failed(waited.error().step_text(step.text)));
        } else if constexpr (std::is_same_v<S, Op::WaitUntil>) {
          // Intent steps always poll every kWaitUntilIntervalMs; only direct callers choose the
          // interval.
          return step_result(wait_until(step.condition, step.timeout_ms, kWaitUntilIntervalMs));
        } else if constexpr (std::is_same_v<S, Op::WaitForIdle>) {
          return step_result(session_.wait_for_idle(step.timeout_ms, step.stable_frames));
        } else if constexpr (std::is_same_v<S, Op::Navigate>) {
          return step_result(navigate(step.url));
        } else if constexpr (std::is_same_v<S, Op::FocusWindow>) {
          return step_result(session_.focus_window(step.name));
        } else {
          static_assert(std::is_same_v<S, Op::Screenshot>);
          return step_result(session_.screenshot());
        }
      },
      op.value);
}

std::string TextWaitEnd::step_text(std::string_view text) const {
  switch (why) {
    case Why::SearchFailed: return search_error->message();
    case Why::Stopped: return SessionError::stopped().message();
    // Deadline leaves the switch, so it falls through to the shared timeout text below.
    case Why::Deadline: break;
  }
  return "wait_for_text:" + std::string(text);
}

SessionError TextWaitEnd::session_error(std::string_view text, uint64_t timeout_ms) const {
  switch (why) {
    case Why::SearchFailed: return SessionError::from_core(*search_error);
    case Why::Stopped: return SessionError::stopped();
    case Why::Deadline: break;
  }
  return SessionError::timeout("wait_for_text:" + std::string(text), timeout_ms);
}

Result<void, TextWaitEnd> SessionRunner::wait_for_text(std::string_view text, bool appears,
                                                       uint64_t timeout_ms) {
  const Clock::time_point start = clock_.now();
  const Clock::time_point deadline = deadline_after(start, timeout_ms);
  // The counter is read before the first search, so a change that happens during a search ends the
  // following pause at once instead of being missed.
  uint64_t generation = session_.ui_generation();
  while (true) {
    // Like every other wait, Ctrl+Alt+G ends this one between searches.
    if (session_.is_stopped()) return Err(TextWaitEnd{TextWaitEnd::Why::Stopped, {}});
    CoreResult<bool> found = session_.name_exists(text);
    if (!found) {
      return Err(TextWaitEnd{TextWaitEnd::Why::SearchFailed, std::move(found).error()});
    }
    // One comparison covers both directions: appears=true succeeds on a match, appears=false
    // succeeds on its absence.
    if (*found == appears) return {};
    const Clock::time_point now = clock_.now();
    // The deadline is checked only after a search, so a timeout of 0 still gets exactly one
    // search.
    if (now >= deadline) return Err(TextWaitEnd{TextWaitEnd::Why::Deadline, {}});
    const Clock::time_point pause_end = deadline_after(now, text_pause_ms(elapsed_ms(start, now)));
    // When the pause simply runs out, the old generation is kept, so a later change is still
    // detected against it.
    if (const auto changed = session_.wait_ui_change(generation, pause_end)) generation = *changed;
  }
}

SessionResult<void> SessionRunner::wait_until(const LogicRule& condition, uint64_t timeout_ms,
                                              uint64_t interval_ms) {
  const Clock::time_point start = clock_.now();
  const Clock::time_point deadline = deadline_after(start, timeout_ms);
  // Clamped from below, so an interval of 0 polls every 10 ms rather than spinning.
  const milliseconds interval(std::max(interval_ms, kMinIntervalMs));
  while (true) {
    if (session_.is_stopped()) return Err(SessionError::stopped());
    nlohmann::json data = nlohmann::json::object();
    data["cache_seq"] = session_.mirror_seq();
    data["last_error"] = nullptr;
    const IntentResult<nlohmann::json> value = jsonlogic_eval(condition, data);
    if (!value) return Err(SessionError::from_intent(value.error()));
    // Only the JSON boolean true ends the wait; truthy values such as 1 or "yes" keep it polling.
    if (value->is_boolean() && value->get<bool>()) return {};
    // Evaluation precedes the deadline check, so a condition already true succeeds even with a
    // zero timeout.
    if (clock_.now() >= deadline) return Err(SessionError::timeout("wait_until", timeout_ms));
    clock_.sleep_for(interval);
  }
}

Result<void, std::string> SessionRunner::navigate(std::string_view url) {
  const auto as_text = [](const SessionResult<void>& r) -> Result<void, std::string> {
    if (r) return {};
    return Err(r.error().message());
  };

  auto listed = session_.list_windows();
  if (!listed) return Err(listed.error().message());
  const auto browser = std::find_if(listed->begin(), listed->end(),
                                    [](const auto& w) { return is_browser_title(w.title); });
  // Windows are tried in list_windows order, and the first matching title wins.
  if (browser == listed->end()) return Err(std::string("no browser window"));

  // The very window chosen above, by its handle: a second title search could pick another
  // window. Without a confirmed foreground the address and Enter would go to whatever has the
  // keyboard focus, so an unconfirmed focus ends the step.
  if (auto r = as_text(session_.focus_window_handle(browser->hwnd, browser->title)); !r) return r;
  // Ctrl+L selects the browser's address bar, so the typed URL replaces its current contents. Each
  // key step runs only after the previous one succeeded.
  if (auto r = as_text(session_.hotkey({"Ctrl"}, "l")); !r) return r;
  if (auto r = as_text(session_.type_text(url)); !r) return r;
  if (auto r = as_text(session_.press("Enter")); !r) return r;
  // The step ends once the screen holds still for kNavigateStableFrames frames, or fails after 10
  // seconds.
  return as_text(session_.wait_for_idle(kNavigateIdleTimeoutMs, kNavigateStableFrames));
}

}  // namespace orvik
