// Screenshots, the fast element listing of the foreground window and the wait for a still
// screen. Captures run on the blocking pool and are awaited.
#include <chrono>
#include <string>

#include "core/capture/idle.hpp"
#include "core/log.hpp"
#include "session/blocking.hpp"
#include "session/core_result.hpp"
#include "session/session.hpp"

namespace orvik {
namespace {

// The thumbnail is 8 x 8, so a still screen is judged on this coarse grid.
constexpr size_t kIdleGrid = 8;
// The pause between captures; it is also the step a timeout is measured in.
constexpr std::chrono::milliseconds kIdlePoll{16};

// Formats an optional log field as Some(n) or None. A uint8_t is promoted to int, so it prints as
// a number, e.g. Some(75).
template <class T>
std::string debug_optional(const std::optional<T>& value) {
  return value ? "Some(" + std::to_string(*value) + ")" : "None";
}

// The non-template Rect overload is chosen over the template, giving Some(Rect { left: 1, top: -2,
// right: 3, bottom: 4 }).
std::string debug_optional(const std::optional<Rect>& rect) {
  if (!rect) return "None";
  return "Some(Rect { left: " + std::to_string(rect->left) + ", top: " + std::to_string(rect->top) +
         ", right: " + std::to_string(rect->right) + ", bottom: " + std::to_string(rect->bottom) +
         " })";
}

}  // namespace

SessionResult<capture::Bytes> Session::screenshot() {
  ScreenCapture& capture = platform_.capture;
  // The capture interface is caught by reference. It belongs to the platform and outlives the
  // awaited task.
  return run_blocking(blocking_pool(), [&capture] { return capture.screen_png(); });
}

SessionResult<capture::Bytes> Session::screenshot_region(const capture::CaptureOptions& options) {
  // The span is opened before the capture is handed to the pool, and log lines from the capture
  // appear under it with these three fields.
  const log::Span span("screenshot_region",
                       {{"rect", debug_optional(options.rect)},
                        {"max_dim", debug_optional(options.max_dim)},
                        {"jpeg_quality", debug_optional(options.jpeg_quality)}});
  ScreenCapture& capture = platform_.capture;
  // The options are copied into the task, because the capture runs on a pool thread.
  return run_blocking(blocking_pool(), [&capture, options] { return capture.encoded(options); });
}

SessionResult<std::vector<uia::ElementRecord>> Session::describe_screen_fast() {
  const log::Span span("describe_screen_fast");
  // Unlike the capture operations, this call does not go through the blocking pool.
  return lift(uia::describe_foreground(*automation_, platform_.windows, foreground_window()));
}

SessionResult<void> Session::wait_for_idle(uint64_t timeout_ms, uint32_t stable_frames) {
  // The stop is checked once, before any capture or deadline is computed.
  if (is_stopped()) return Err(SessionError::stopped());
  Clock& clock = platform_.clock;
  const Clock::time_point deadline = deadline_after(clock.now(), timeout_ms);
  ScreenCapture& capture = platform_.capture;
  std::optional<hash::Blake3Digest> previous;
  uint32_t run = 0;
  for (;;) {
    // The deadline is tested before each capture. A timeout of 0 fails before the first capture,
    // and with 100 ms captures run at 0, 16, ... 96 and the check at 112 fails.
    if (clock.now() >= deadline) return Err(SessionError::from_core(CoreError::job_timeout()));
    SessionResult<std::vector<uint8_t>> thumbnail =
        run_blocking(blocking_pool(), [&capture] { return capture.thumbnail(kIdleGrid); });
    // A failed capture ends the wait with its own error, not a timeout.
    if (!thumbnail) return Err(std::move(thumbnail).error());
    const hash::Blake3Digest fingerprint = capture::frame_fingerprint(*thumbnail);
    if (previous && *previous == fingerprint) {
      // run counts consecutive equal fingerprints, including the first of the run. The first frame
      // takes the else branch and is never tested, so stable_frames of 0, 1 or 2 all return on the
      // second equal capture.
      if (++run >= stable_frames) return {};
    } else {
      previous = fingerprint;
      // A changed frame restarts the run at 1. For example, 1,2,2,3,3,3 with stable_frames 3
      // returns at the sixth capture.
      run = 1;
    }
    clock.sleep_for(kIdlePoll);
  }
}

}  // namespace orvik
