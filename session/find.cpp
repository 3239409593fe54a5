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

// The deadline of one search; a deadline too far to represent saturates, which is none.
class SearchDeadline {
 public:
  SearchDeadline(Clock& clock, Clock::time_point start, uint64_t ms)
      : clock_(clock), at_(deadline_after(start, ms)) {}

  bool passed() const { return at_ != Clock::time_point::max() && clock_.now() >= at_; }
  // `wanted`, cut to what is left.
  Clock::duration cut(Clock::duration wanted) const {
    if (at_ == Clock::time_point::max()) return wanted;
    return std::clamp(at_ - clock_.now(), Clock::duration::zero(), wanted);
  }

 private:
  Clock& clock_;
  Clock::time_point at_;
};

std::string refusal_text(const By& by) {
  return "By::Description not supported by find(); use find_by_description() or "
         "click_by_description() to get coordinates. desc=" +
         by.text();
}

}  // namespace

// What one attempt of a search works with.
struct Session::FindAttempt {
  const By& by;
  CachedQueryKind kind;
  const std::optional<LocatorKey>& key;
  uint32_t number;
};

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
  const SearchDeadline deadline(clock, start, timeout);
  const CachedQueryKind kind =
      by.kind() == By::Kind::Name ? CachedQueryKind::Name : CachedQueryKind::Role;

  uint64_t seen = changes.generation();
  for (uint32_t attempt = 0;; ++attempt) {
    if (is_stopped()) return Err(SessionError::stopped());
    if (std::optional<SessionResult<uia::ElementPtr>> done =
            search_once({by, kind, key, attempt})) {
      return std::move(*done);
    }
    // Only the waits between attempts can end the search at its deadline.
    const milliseconds wait = wait_after_miss(elapsed_ms(start, clock.now()));
    if (deadline.passed()) break;
    const auto limit = std::chrono::ceil<milliseconds>(deadline.cut(wait));
    if (const std::optional<uint64_t> changed = changes.wait_for_change(seen, limit)) {
      seen = *changed;
      if (deadline.passed()) break;
      clock.sleep_for(deadline.cut(kPauseAfterChange));
    }
    if (deadline.passed()) break;
  }

  ORVIK_WARN(kTarget, "find timeout, capturing screenshot", {"action", query});
  return Err(SessionError::element_not_found(query, find_timeout_screenshot()));
}

// The cache step, then the tree step. Nothing when neither found the element.
std::optional<SessionResult<uia::ElementPtr>> Session::search_once(const FindAttempt& attempt) {
  Clock& clock = platform_.clock;
  const Clock::time_point attempt_start = clock.now();
  const std::string& text = attempt.by.text();
  if (attempt.key) {
    CachedLookup cached =
        lookup_cached(locator_cache_, *attempt.key, *automation_, attempt.kind, text);
    if (cached.element) {
      ORVIK_DEBUG(kTarget, "locator cache HIT", {"attempt", std::to_string(attempt.number)});
      return std::move(cached.element);
    }
    if (cached.stale) ORVIK_DEBUG(kTarget, "locator cache STALE, invalidating");
  }

  const uint64_t foreground = foreground_window();
  CoreResult<uia::ElementPtr> found = attempt.kind == CachedQueryKind::Name
                                          ? uia::find_by_name(*automation_, foreground, text)
                                          : uia::find_by_role(*automation_, foreground, text);
  if (!found) return Err(SessionError::from_core(std::move(found).error()));
  uia::ElementPtr element = std::move(found).value();
  if (!element) return std::nullopt;
  const auto lookup =
      std::chrono::duration_cast<std::chrono::microseconds>(clock.now() - attempt_start);
  ORVIK_DEBUG(kTarget, "find hit", {"attempt", std::to_string(attempt.number)},
              {"lookup_us", std::to_string(lookup.count())});
  if (attempt.key) {
    if (const std::optional<Rect> rect = uia::element_rect(*element)) {
      locator_cache_.put(*attempt.key, *rect);
      mirror_.bump_seq();
    }
  }
  return element;
}

std::optional<capture::Bytes> Session::find_timeout_screenshot() {
  ScreenCapture& capture = platform_.capture;
  SessionResult<capture::Bytes> shot =
      run_blocking(blocking_pool(), [&capture] { return capture.screen_png(); });
  if (!shot) return std::nullopt;
  return std::move(shot).value();
}

}  // namespace orvik
