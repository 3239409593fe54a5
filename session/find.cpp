// Element search: the locator cache first, then the UI Automation tree, polled until the
// action timeout with waits on the desktop-change signal in between.
#include <algorithm>
#include <chrono>

#include "cache/cached_lookup.hpp"
#include "core/log.hpp"
#include "session/blocking.hpp"
#include "session/session.hpp"

namespace orvik {
namespace {

using std::chrono::milliseconds;

constexpr const char* kTarget = "orvik_session::session";
constexpr milliseconds kPauseAfterChange{10};

// The longest wait on the change signal after a miss, by the time since the search began.
milliseconds wait_after_miss(uint64_t elapsed_ms) {
  if (elapsed_ms < 1000) return milliseconds(25);
  if (elapsed_ms < 3000) return milliseconds(75);
  return milliseconds(150);
}

// Whole milliseconds, rounded up, so a wait cut short by the deadline reaches it.
milliseconds ceil_ms(Clock::duration d) {
  return std::chrono::ceil<milliseconds>(std::max(d, Clock::duration::zero()));
}

std::string refusal_text(const By& by) {
  return "By::Description not supported by find(); use find_by_description() or "
         "click_by_description() to get coordinates. desc=" +
         by.text();
}

}  // namespace

SessionResult<uia::ElementPtr> Session::find(const By& by) {
  const uint64_t timeout = timeout_ms_;
  const log::Span span("find", {{"by", by.debug()}, {"timeout_ms", std::to_string(timeout)}});
  if (by.kind() == By::Kind::Description) return Err(SessionError::vision(refusal_text(by)));
  if (is_stopped()) return Err(SessionError::stopped());

  Clock& clock = platform_.clock;
  const std::string query = by.display();
  const Clock::time_point start = clock.now();
  const std::optional<LocatorKey> key = find_query_key(by, foreground_window());
  ChangeWaiter& changes = platform_.changes;
  // A deadline too far to represent saturates, which is the same as none.
  const Clock::time_point deadline = deadline_after(start, timeout);
  const bool has_deadline = deadline != Clock::time_point::max();
  const auto past_deadline = [&] { return has_deadline && clock.now() >= deadline; };
  const CachedQueryKind kind =
      by.kind() == By::Kind::Name ? CachedQueryKind::Name : CachedQueryKind::Role;

  uint64_t seen = changes.generation();
  uint32_t attempt = 0;
  for (;;) {
    if (is_stopped()) return Err(SessionError::stopped());
    const Clock::time_point attempt_start = clock.now();

    if (key) {
      CachedLookup cached = lookup_cached(locator_cache_, *key, *automation_, kind, by.text());
      if (cached.element) {
        ORVIK_DEBUG(kTarget, "locator cache HIT", {"attempt", std::to_string(attempt)});
        return std::move(cached.element);
      }
      if (cached.stale) ORVIK_DEBUG(kTarget, "locator cache STALE, invalidating");
    }

    const uint64_t foreground = foreground_window();
    CoreResult<uia::ElementPtr> found =
        kind == CachedQueryKind::Name ? uia::find_by_name(*automation_, foreground, by.text())
                                      : uia::find_by_role(*automation_, foreground, by.text());
    if (!found) return Err(SessionError::from_core(std::move(found).error()));
    if (uia::ElementPtr element = std::move(found).value()) {
      ORVIK_DEBUG(
          kTarget, "find hit", {"attempt", std::to_string(attempt)},
          {"lookup_us", std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(
                                           clock.now() - attempt_start)
                                           .count())});
      if (key) {
        if (const std::optional<Rect> rect = uia::element_rect(*element)) {
          locator_cache_.put(*key, *rect);
          mirror_.bump_seq();
        }
      }
      return element;
    }

    // Only the waits between attempts can end the search at its deadline.
    const milliseconds wait = wait_after_miss(elapsed_ms(start, clock.now()));
    ++attempt;
    if (past_deadline()) break;
    const milliseconds limit =
        has_deadline ? std::min(wait, ceil_ms(deadline - clock.now())) : wait;
    if (const std::optional<uint64_t> changed = changes.wait_for_change(seen, limit)) {
      seen = *changed;
      if (past_deadline()) break;
      clock.sleep_for(has_deadline
                          ? std::min<Clock::duration>(kPauseAfterChange, deadline - clock.now())
                          : Clock::duration(kPauseAfterChange));
    }
    if (past_deadline()) break;
  }

  ORVIK_WARN(kTarget, "find timeout, capturing screenshot", {"action", query});
  return Err(SessionError::element_not_found(query, find_timeout_screenshot()));
}

std::optional<capture::Bytes> Session::find_timeout_screenshot() {
  ScreenCapture& capture = platform_.capture;
  SessionResult<capture::Bytes> shot =
      run_blocking(blocking_pool(), [&capture] { return capture.screen_png(); });
  if (!shot) return std::nullopt;
  return std::move(shot).value();
}

}  // namespace orvik
