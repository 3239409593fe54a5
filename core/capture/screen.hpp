#pragma once
// Screen capture: whole-screen frames through desktop duplication (with the cached frame of a
// static screen, one renewal of a lost duplication per capture and a sticky switch to GDI
// after an all-black frame), and GDI captures of rectangles.
//
// The behaviour lives here; the system calls sit behind `DuplicationDevice` and the
// platform functions at the end (capture/screen_win32.cpp, capture/screen_standin.cpp).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "core/capture/frame.hpp"
#include "core/error.hpp"
#include "core/geometry.hpp"

namespace orvik::capture {

inline constexpr char kLogTarget[] = "orvik_core::capture::screen";

inline constexpr uint32_t kWaitTimeout = 0x887A0027;   // DXGI_ERROR_WAIT_TIMEOUT
inline constexpr uint32_t kAccessLost = 0x887A0026;    // DXGI_ERROR_ACCESS_LOST
inline constexpr uint32_t kAccessDenied = 0x887A002B;  // DXGI_ERROR_ACCESS_DENIED
inline constexpr uint32_t kInvalidCall = 0x887A0001;   // DXGI_ERROR_INVALID_CALL
inline constexpr uint32_t kAcquireTimeoutMs = 50;
inline constexpr uint64_t kReprobeEvery = 100;

// The device, context and output 0 of the default adapter, with the current duplication and
// staging texture. The Windows backend makes the system calls; tests script it.
class DuplicationDevice {
 public:
  virtual ~DuplicationDevice() = default;
  // Releases the current duplication and staging texture, then duplicates the output again.
  // On failure ("DuplicateOutput") neither is held.
  [[nodiscard]] virtual CoreResult<void> duplicate_output() = 0;
  // AcquireNextFrame: 0 when a frame is now held, otherwise the failing HRESULT.
  [[nodiscard]] virtual uint32_t acquire_next_frame(uint32_t timeout_ms) = 0;
  // Copies the held frame through the staging texture into RGBA and releases the frame, on
  // success and on every error.
  [[nodiscard]] virtual CoreResult<Frame> read_held_frame() = 0;
};

class DxgiState {
 public:
  explicit DxgiState(std::unique_ptr<DuplicationDevice> device) : device_(std::move(device)) {}

  // Builds the device and output; the duplication is made by the first acquire_frame.
  [[nodiscard]] static CoreResult<DxgiState> create();

  [[nodiscard]] CoreResult<void> duplicate_output();
  // One frame of the whole output; the cached copy when nothing new arrives in 50 ms. A lost
  // duplication is renewed once when `retry` is set.
  [[nodiscard]] CoreResult<Frame> acquire_frame(bool retry);

  bool has_duplication() const { return has_duplication_; }
  const std::optional<Frame>& cached_frame() const { return cached_; }

 private:
  std::unique_ptr<DuplicationDevice> device_;
  bool has_duplication_ = false;
  std::optional<Frame> cached_;
};

// The sticky GDI-only flag and the count of whole-screen captures made while it was set.
struct GdiOnlySwitch {
  std::atomic<bool> sticky{false};
  std::atomic<uint64_t> gdi_captures{0};
};

// True when every sampled pixel (about 256, evenly spaced) has R = G = B = 0.
bool is_all_black(const Frame& frame);

// A whole-screen frame: desktop duplication, or GDI while the sticky flag is set (with a
// re-probe of duplication on every 100th such capture).
[[nodiscard]] CoreResult<Frame> capture_dxgi_or_gdi(DxgiState& state, GdiOnlySwitch& gdi_only);

// GDI capture of the primary monitor.
[[nodiscard]] CoreResult<Frame> capture_screen_gdi();
[[nodiscard]] CoreResult<Frame> capture_rect_gdi(int32_t left, int32_t top, size_t width,
                                                 size_t height);
// The part of `rect` inside the virtual screen; pixel (0, 0) is the clamped top-left corner.
[[nodiscard]] CoreResult<Frame> capture_virtual_rect_gdi(const Rect& rect);

// `rect` clamped to the virtual screen, or nothing when no pixel of it lies inside.
std::optional<Rect> clamp_to_virtual_screen(const Rect& rect);

// The process-wide desktop-duplication slot: whole-screen captures run under its mutex, from
// before the lazy build until the caller's work on the frame is done.
struct ScreenSlot {
  std::mutex mutex;
  std::optional<DxgiState> state;
  GdiOnlySwitch gdi_only;
};
ScreenSlot& process_screen();
// Test hook: forgets the duplication state and the sticky flag.
void reset_process_screen_for_tests();

// Captures the whole screen under the process-wide lock and runs `work(Frame)` (which returns
// a CoreResult) before releasing it.
template <class Work>
auto with_whole_screen(Work&& work) -> std::invoke_result_t<Work, Frame> {
  ScreenSlot& slot = process_screen();
  std::lock_guard lock(slot.mutex);
  if (!slot.state) {
    CoreResult<DxgiState> built = DxgiState::create();
    if (!built) return Err(std::move(built).error());
    slot.state.emplace(std::move(built).value());
  }
  CoreResult<Frame> frame = capture_dxgi_or_gdi(*slot.state, slot.gdi_only);
  if (!frame) return Err(std::move(frame).error());
  return work(std::move(frame).value());
}

// Platform functions.
struct ScreenMetrics {
  int32_t primary_width = 0;   // SM_CXSCREEN
  int32_t primary_height = 0;  // SM_CYSCREEN
  Rect virtual_screen;         // SM_[XY]VIRTUALSCREEN, SM_C[XY]VIRTUALSCREEN
};
ScreenMetrics screen_metrics();
[[nodiscard]] CoreResult<std::unique_ptr<DuplicationDevice>> open_duplication_device();
// GetDC, BitBlt and GetDIBits of a non-empty rectangle of the screen.
[[nodiscard]] CoreResult<Frame> blit_screen_rect(int32_t left, int32_t top, size_t width,
                                                 size_t height);

}  // namespace orvik::capture
