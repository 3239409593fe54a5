// Intents on the session: the op runner's view of a live Session, the text wait and the run.
#include <chrono>

#include "intent/intent.hpp"
#include "session/core_result.hpp"
#include "session/session.hpp"
#include "session/session_runner.hpp"

namespace orvik {
namespace {

// How long a forced focus change may take to be confirmed, as for focus_window.
constexpr uint64_t kFocusConfirmMs = 600;

class LiveSessionSteps final : public SessionSteps {
 public:
  explicit LiveSessionSteps(Session& session) : session_(session) {}

  SessionResult<void> click_named(std::string_view target) override {
    SessionResult<uia::ElementPtr> element = session_.find(By::name(std::string(target)));
    if (!element) return Err(std::move(element).error());
    return session_.click_element(**element);
  }

  SessionResult<void> type_into_named(std::string_view target, std::string_view text) override {
    SessionResult<uia::ElementPtr> element = session_.find(By::name(std::string(target)));
    if (!element) return Err(std::move(element).error());
    return session_.type_into_element(**element, text);
  }

  SessionResult<void> press(std::string_view key) override { return session_.press(key); }

  SessionResult<void> hotkey(const std::vector<std::string>& modifiers,
                             std::string_view key) override {
    return session_.hotkey(modifiers, key);
  }

  SessionResult<void> wait_for_idle(uint64_t timeout_ms, uint32_t stable_frames) override {
    return session_.wait_for_idle(timeout_ms, stable_frames);
  }

  SessionResult<void> screenshot() override {
    SessionResult<capture::Bytes> png = session_.screenshot();
    if (!png) return Err(std::move(png).error());
    return {};
  }

  CoreResult<bool> name_exists(std::string_view text) override {
    CoreResult<uia::ElementPtr> found =
        uia::find_by_name(session_.automation(), session_.foreground_window(), text);
    if (!found) return Err(std::move(found).error());
    return *found != nullptr;
  }

  uint64_t ui_generation() override { return changes().generation(); }

  std::optional<uint64_t> wait_ui_change(uint64_t since, Clock::time_point deadline) override {
    Clock& clock = session_.clock();
    const Clock::time_point now = clock.now();
    if (now >= deadline) return std::nullopt;
    const auto limit = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (auto changed = changes().wait_for_change(since, limit)) return changed;
    // A waiter that returns before the session's clock reaches the deadline (a test's) must
    // not make the caller spin.
    if (const Clock::time_point after = clock.now(); after < deadline) {
      clock.sleep_for(deadline - after);
    }
    return std::nullopt;
  }

  bool is_stopped() override { return session_.is_stopped(); }
  uint64_t mirror_seq() override { return session_.mirror().seq(); }

  SessionResult<std::vector<windows::WindowRecord>> list_windows() override {
    return session_.list_windows();
  }

  SessionResult<void> focus_window(std::string_view name) override {
    return session_.focus_window(name);
  }

  SessionResult<void> focus_window_handle(windows::WindowHandle hwnd,
                                          std::string_view title) override {
    const SessionPlatform& platform = session_.platform();
    if (!platform.fallback.raw_input_permitted()) {
      return Err(SessionError::from_core(CoreError::no_background_path("focus_window")));
    }
    if (!platform.windows.force_foreground(hwnd, kFocusConfirmMs)) {
      return Err(SessionError::from_core(CoreError::focus_failed(std::string(title))));
    }
    return {};
  }

  SessionResult<void> type_text(std::string_view text) override {
    return lift(session_.platform().input.type_text(text));
  }

 private:
  ChangeWaiter& changes() { return session_.platform().changes; }

  Session& session_;
};

}  // namespace

SessionResult<void> Session::wait_for_text(std::string_view text, bool appears,
                                           uint64_t timeout_ms) {
  LiveSessionSteps steps(*this);
  SessionRunner runner(steps, clock());
  auto waited = runner.wait_for_text(text, appears, timeout_ms);
  if (!waited) return Err(waited.error().session_error(text, timeout_ms));
  return {};
}

SessionResult<RunResult> Session::run_intent(std::string_view intent_text) {
  IntentResult<Intent> intent = Intent::parse(intent_text);
  if (!intent) return Err(SessionError::from_intent(intent.error()));
  LiveSessionSteps steps(*this);
  SessionRunner runner(steps, clock());
  return Executor(runner, clock()).run(*intent);
}

}  // namespace orvik
