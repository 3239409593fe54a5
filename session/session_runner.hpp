#pragma once
// The session's op runner: performs one intent step with the session's operations and reports
// success or IntentError::OpFailed with the text of what went wrong.
//
// The runner reaches the session only through SessionSteps, so the steps' own behaviour (the
// text wait, the condition wait, navigation) is tested against a scripted session and a manual
// clock; session/intent_ops.cpp adapts the real Session.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/system/windows.hpp"
#include "intent/executor.hpp"
#include "session/error.hpp"

namespace orvik {

// What the op runner needs of a session.
class SessionSteps {
 public:
  virtual ~SessionSteps() = default;

  // Session::find by name, then click_element or type_into_element; the element is released.
  virtual SessionResult<void> click_named(std::string_view target) = 0;
  virtual SessionResult<void> type_into_named(std::string_view target, std::string_view text) = 0;
  virtual SessionResult<void> press(std::string_view key) = 0;
  virtual SessionResult<void> hotkey(const std::vector<std::string>& modifiers,
                                     std::string_view key) = 0;
  virtual SessionResult<void> wait_for_idle(uint64_t timeout_ms, uint32_t stable_frames) = 0;
  // The whole screen as PNG; the bytes are dropped.
  virtual SessionResult<void> screenshot() = 0;

  // One UI Automation search by name (foreground window, then desktop): whether an element
  // whose name contains `text` exists now. The element is released at once.
  virtual CoreResult<bool> name_exists(std::string_view text) = 0;
  // The event bus's change counter, and a wait until it exceeds `since` or `deadline` passes
  // (the new counter, or nothing at the deadline).
  virtual uint64_t ui_generation() = 0;
  virtual std::optional<uint64_t> wait_ui_change(uint64_t since, Clock::time_point deadline) = 0;
  virtual bool is_stopped() = 0;
  // The UI-tree mirror's sequence number.
  virtual uint64_t mirror_seq() = 0;

  virtual SessionResult<std::vector<windows::WindowRecord>> list_windows() = 0;
  // The platform's focus_window: the first window whose title contains `name`.
  virtual SessionResult<void> focus_window(std::string_view name) = 0;
  // Brings exactly this window to the foreground and confirms it (FocusFailed naming `title`
  // when it cannot be confirmed).
  virtual SessionResult<void> focus_window_handle(windows::WindowHandle hwnd,
                                                  std::string_view title) = 0;
  // Synthesised Unicode text into whatever has the keyboard focus.
  virtual SessionResult<void> type_text(std::string_view text) = 0;
};

// Why a text wait ended without success.
struct TextWaitEnd {
  enum class Why : uint8_t { Deadline, SearchFailed, Stopped };
  Why why = Why::Deadline;
  std::optional<CoreError> search_error;  // SearchFailed

  // The step's text: "wait_for_text:" + text at the deadline, the bare CoreError of a search.
  std::string step_text(std::string_view text) const;
  // The session's form: Timeout("wait_for_text:" + text, timeout_ms), Core, Stopped.
  SessionError session_error(std::string_view text, uint64_t timeout_ms) const;
};

class SessionRunner final : public OpRunner {
 public:
  // The pause between wait_until evaluations, and the smallest one allowed.
  static constexpr uint64_t kWaitUntilIntervalMs = 50;
  static constexpr uint64_t kMinIntervalMs = 10;
  // How long navigate lets the page settle, in stable frames.
  static constexpr uint64_t kNavigateIdleTimeoutMs = 10000;
  static constexpr uint32_t kNavigateStableFrames = 3;

  SessionRunner(SessionSteps& session, Clock& clock) : session_(session), clock_(clock) {}

  IntentResult<void> run_op(const Op& op) override;

  // Waits until an element whose name contains `text` exists (`appears`) or none does.
  Result<void, TextWaitEnd> wait_for_text(std::string_view text, bool appears, uint64_t timeout_ms);
  // Polls `condition` over {cache_seq, last_error} until it is the boolean true.
  SessionResult<void> wait_until(const LogicRule& condition, uint64_t timeout_ms,
                                 uint64_t interval_ms);
  // Loads `url` in the first browser window: focus, Ctrl+L, the address, Enter, idle.
  Result<void, std::string> navigate(std::string_view url);

 private:
  SessionSteps& session_;
  Clock& clock_;
};

// The browser window navigate uses: the first title containing "Edge", "Chrome" or "Firefox"
// (case-sensitive).
bool is_browser_title(std::string_view title);

}  // namespace orvik
