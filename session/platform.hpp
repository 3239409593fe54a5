#pragma once
// What a session acts through. Session::create fills it with the process's platform (the
// Win32 or stand-in backends, real time, the process-wide event bus, stop flag and pool);
// tests fill it with stand-ins, scripted fakes and a ManualClock.
#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/capture/capture.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/input/input.hpp"
#include "core/ocr/ocr.hpp"
#include "core/process/manager.hpp"
#include "core/runtime/blocking_pool.hpp"
#include "core/system/clipboard.hpp"
#include "core/system/windows.hpp"
#include "core/uia/actions.hpp"
#include "session/error.hpp"

namespace orvik {

// The desktop-change signal the element search sleeps on between attempts.
class ChangeWaiter {
 public:
  virtual ~ChangeWaiter() = default;
  // The current generation; the first call of the process's waiter creates the event bus.
  virtual uint64_t generation() = 0;
  // The generation once it exceeds `since`, or nothing when `limit` passes first.
  virtual std::optional<uint64_t> wait_for_change(uint64_t since,
                                                  std::chrono::milliseconds limit) = 0;
};

// The process's event bus, reached on first use.
ChangeWaiter& event_bus_waiter();

// The captures the session runs on the blocking pool. Called on pool threads.
class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  [[nodiscard]] virtual CoreResult<capture::Bytes> screen_png() = 0;
  [[nodiscard]] virtual CoreResult<capture::Bytes> encoded(
      const capture::CaptureOptions& options) = 0;
  // The grid x grid thumbnail of a whole-screen capture.
  [[nodiscard]] virtual CoreResult<std::vector<uint8_t>> thumbnail(size_t grid) = 0;
};

// The capture entry points of the platform.
ScreenCapture& system_screen_capture();

// Reads the named fields from one JPEG image (vision_extract).
using FieldExtractor = std::function<SessionResult<nlohmann::json>(
    std::span<const std::string> fields, std::span<const uint8_t> jpeg)>;

// The OCR tier's text search (ocr_find_text): the centre of the first recognised word that
// contains the needle, in the region or on the whole screen. Called on a pool thread.
using TextRecogniser = std::function<CoreResult<std::optional<Point>>(
    const std::string& needle, const std::optional<Rect>& region)>;
// How long the OCR tier awaits one text search before it abandons it to its worker.
inline constexpr std::chrono::milliseconds kOcrBound{3000};

struct SessionPlatform {
  windows::WindowBackend& window_backend;  // the foreground window
  windows::WindowManager& windows;
  input::InputSender& input;
  uia::FallbackInput& fallback;  // the background actions' input, under the focus policy
  process::ProcessBackend& processes;
  clipboard::ClipboardBackend& clipboard;
  ScreenCapture& capture;
  ChangeWaiter& changes;
  Clock& clock;
  std::function<runtime::BlockingPool&()> pool;  // reached when first needed
  std::function<bool()> is_stopped;
  FieldExtractor extract_fields;
  TextRecogniser find_text = &ocr::ocr_find_text;
  std::chrono::milliseconds find_text_bound = kOcrBound;
};

// The process's platform: every process-wide backend, the system clock, the event bus, the
// emergency stop, the blocking pool and the vision clients.
SessionPlatform process_session_platform();

}  // namespace orvik
