/*
 * Builds the SessionPlatform of the real process. Two small adapters put the process-wide event
 * bus and the capture functions behind the ChangeWaiter and ScreenCapture interfaces. Each adapter
 * is a function-local static, so every session shares one instance, made on first use.
 * process_session_platform then wires them together with the other process backends, the system
 * clock, the stop flag and the vision call. find_text and find_text_bound keep their declared
 * defaults.
 */
#include "session/platform.hpp"

#include "core/capture/idle.hpp"
#include "core/input/hotkey.hpp"
#include "core/uia/event_bus.hpp"
#include "session/vision.hpp"

namespace orvik {
namespace {

class EventBusWaiter final : public ChangeWaiter {
 public:
  uint64_t generation() override { return uia::event_bus().generation(); }
  std::optional<uint64_t> wait_for_change(uint64_t since,
                                          std::chrono::milliseconds limit) override {
    // A negative limit becomes 0 before the cast to unsigned; casting it directly would wrap to a
    // huge wait.
    const uint64_t ms = limit.count() < 0 ? 0 : static_cast<uint64_t>(limit.count());
    return uia::event_bus().wait_for_change(since, ms);
  }
};

class PlatformCapture final : public ScreenCapture {
 public:
  CoreResult<capture::Bytes> screen_png() override { return capture::capture_screen_png(); }
  CoreResult<capture::Bytes> encoded(const capture::CaptureOptions& options) override {
    return capture::capture_encoded(options);
  }
  CoreResult<std::vector<uint8_t>> thumbnail(size_t grid) override {
    return capture::capture_thumbnail(grid);
  }
};

}  // namespace

ChangeWaiter& event_bus_waiter() {
  // A function-local static is built once, in a thread-safe way, and lives for the whole process.
  // This keeps the reference stored in SessionPlatform valid.
  static EventBusWaiter waiter;
  return waiter;
}

ScreenCapture& system_screen_capture() {
  static PlatformCapture capture;
  return capture;
}

SessionPlatform process_session_platform() {
  // The pool and the stop test are lambdas, so the pool is reached only when a session first needs
  // it and the stop flag is read anew on each call.
  return SessionPlatform{
      .window_backend = windows::system_window_backend(),
      .windows = windows::process_windows(),
      .input = input::process_input(),
      .fallback = uia::process_fallback_input(),
      .processes = process::system_process_backend(),
      .clipboard = clipboard::system_clipboard_backend(),
      .capture = system_screen_capture(),
      .changes = event_bus_waiter(),
      .clock = system_clock(),
      .pool = []() -> runtime::BlockingPool& { return runtime::BlockingPool::instance(); },
      .is_stopped = [] { return input::is_stopped(); },
      .extract_fields = [](std::span<const std::string> fields,
                           std::span<const uint8_t> jpeg) { return vision_extract(fields, jpeg); },
  };
}

}  // namespace orvik
