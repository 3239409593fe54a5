/*
 * Takes whole-screen frames through a DuplicationDevice and decides what to do with each
 * AcquireNextFrame result: read the frame, reuse the last good frame, renew the duplication once,
 * or fail. capture_dxgi_or_gdi adds the sticky switch to GDI after an all-black frame, retrying
 * duplication every kReprobeEvery GDI captures. The GDI helpers check sizes and clamp rectangles
 * to the virtual screen before blitting. A leaked ScreenSlot holds the one DxgiState and switch
 * shared by the whole process.
 */
#include "core/capture/screen.hpp"

#include <algorithm>
#include <string>

#include "core/log.hpp"

namespace orvik::capture {

// Only opening the device can fail here. has_duplication_ stays false until the first
// acquire_frame.
CoreResult<DxgiState> DxgiState::create() {
  CoreResult<std::unique_ptr<DuplicationDevice>> device = open_duplication_device();
  if (!device) return Err(std::move(device).error());
  return DxgiState(std::move(device).value());
}

CoreResult<void> DxgiState::duplicate_output() {
  // Cleared first so that a failed renewal leaves the state marked as having no duplication, and
  // the next acquire_frame tries again.
  has_duplication_ = false;
  CoreResult<void> made = device_->duplicate_output();
  if (!made) return made;
  has_duplication_ = true;
  return {};
}

namespace {

// What AcquireNextFrame's outcome asks for: one table instead of scattered ifs.
enum class AcquireAction { Read, UseCached, Renew, Fail };

AcquireAction action_for(uint32_t hr) {
  switch (hr) {
    case 0: return AcquireAction::Read;
    case kWaitTimeout: return AcquireAction::UseCached;
    case kAccessLost:
    case kAccessDenied:
    case kInvalidCall: return AcquireAction::Renew;
    // Non-negative HRESULTs (top bit clear) count as success and are read. Any other failure code
    // ends the capture.
    default: return hr < 0x80000000u ? AcquireAction::Read : AcquireAction::Fail;
  }
}

}  // namespace

CoreResult<Frame> DxgiState::acquire_frame(bool retry) {
  if (!has_duplication_) {
    CoreResult<void> made = duplicate_output();
    if (!made) return Err(std::move(made).error());
  }
  const uint32_t hr = device_->acquire_next_frame(kAcquireTimeoutMs);
  switch (action_for(hr)) {
    case AcquireAction::UseCached:
      // A timeout before any frame has been read is an error carrying the timeout code.
      if (!cached_)
        return Err(CoreError::win32(kWaitTimeout, "AcquireNextFrame timeout, no cached frame"));
      return *cached_;
    case AcquireAction::Renew:
      if (!retry) return Err(CoreError::win32(hr, "AcquireNextFrame"));
      {
        CoreResult<void> made = duplicate_output();
        if (!made) return Err(std::move(made).error());
      }
      // Called with retry false, so a second lost duplication returns an error instead of
      // recursing again.
      return acquire_frame(false);
    case AcquireAction::Fail: return Err(CoreError::win32(hr, "AcquireNextFrame"));
    case AcquireAction::Read: break;
  }
  CoreResult<Frame> frame = device_->read_held_frame();
  // Only successful reads replace the cache, so a failed read keeps the previous frame for later
  // timeouts.
  if (frame) cached_ = frame.value();
  return frame;
}

bool is_all_black(const Frame& frame) {
  const size_t bytes = frame.rgba.size();
  if (bytes == 0) return false;
  const size_t pixels = bytes / 4;
  // step is in pixels but derived from bytes, giving about 256 samples. At 1920x1080, bytes =
  // 8294400, step = 8100, and 2073600 pixels / 8100 = 256 samples. Frames under 1024 bytes check
  // every pixel. Alpha is ignored.
  const size_t step = std::max<size_t>(1, bytes / 1024);
  for (size_t i = 0; i < pixels; i += step) {
    const uint8_t* p = frame.rgba.data() + i * 4;
    if (p[0] != 0 || p[1] != 0 || p[2] != 0) return false;
  }
  return true;
}

CoreResult<Frame> capture_dxgi_or_gdi(DxgiState& state, GdiOnlySwitch& gdi_only) {
  if (gdi_only.sticky.load()) {
    const uint64_t n = gdi_only.gdi_captures.fetch_add(1) + 1;
    // With n counting from 1, GDI serves 99 captures, then the 100th clears the flag and tries
    // duplication. The count is not reset.
    if (n % kReprobeEvery != 0) return capture_screen_gdi();
    ORVIK_DEBUG(kLogTarget, "re-probing DXGI after sticky black-frame flag",
                {"gdi_captures", std::to_string(n)});
    gdi_only.sticky.store(false);
  }
  CoreResult<Frame> frame = state.acquire_frame(true);
  // Duplication errors are returned as they are. Only a black frame switches to GDI.
  if (!frame) return frame;
  if (!is_all_black(frame.value())) return frame;
  ORVIK_WARN(kLogTarget,
             "DXGI capture returned all-black frame; setting sticky GDI-only flag and falling "
             "back to GDI BitBlt (HDR/driver/RDP compat)");
  gdi_only.sticky.store(true);
  return capture_screen_gdi();
}

CoreResult<Frame> capture_screen_gdi() {
  const ScreenMetrics metrics = screen_metrics();
  if (metrics.primary_width <= 0 || metrics.primary_height <= 0) {
    // Non-positive metrics fail with code 0 before any blit.
    return Err(CoreError::win32(0, "GDI GetSystemMetrics returned 0"));
  }
  return capture_rect_gdi(0, 0, static_cast<size_t>(metrics.primary_width),
                          static_cast<size_t>(metrics.primary_height));
}

CoreResult<Frame> capture_rect_gdi(int32_t left, int32_t top, size_t width, size_t height) {
  if (width == 0 || height == 0)
    return Err(CoreError::win32(0, "capture_rect_gdi: zero-sized rect"));
  return blit_screen_rect(left, top, width, height);
}

std::optional<Rect> clamp_to_virtual_screen(const Rect& rect) {
  const Rect v = screen_metrics().virtual_screen;
  // For example, rect {-100, -50, 300, 200} inside a virtual screen of {0, 0, 1920, 1080} gives
  // {0, 0, 300, 200}.
  const Rect clamped{std::max(rect.left, v.left), std::max(rect.top, v.top),
                     std::min(rect.right, v.right), std::min(rect.bottom, v.bottom)};
  // 64-bit differences: the rectangle comes from callers and may span the whole int32 range.
  if (int64_t{clamped.right} - clamped.left <= 0 || int64_t{clamped.bottom} - clamped.top <= 0) {
    return std::nullopt;
  }
  return clamped;
}

CoreResult<Frame> capture_virtual_rect_gdi(const Rect& rect) {
  const std::optional<Rect> clamped = clamp_to_virtual_screen(rect);
  if (!clamped) {
    return Err(CoreError::win32(0, "capture_virtual_rect_gdi: rect outside virtual screen"));
  }
  // The clamp guarantees positive differences, so the size_t casts below cannot wrap.
  return capture_rect_gdi(clamped->left, clamped->top,
                          static_cast<size_t>(int64_t{clamped->right} - clamped->left),
                          static_cast<size_t>(int64_t{clamped->bottom} - clamped->top));
}

ScreenSlot& process_screen() {
  // Never destroyed: an abandoned capture task (the OCR bound, the idle wait's limit) may
  // still be inside it when main returns.
  static ScreenSlot* slot = new ScreenSlot();
  return *slot;
}

void reset_process_screen_for_tests() {
  ScreenSlot& slot = process_screen();
  // Holding the lock keeps the reset from racing a capture in progress. The next with_whole_screen
  // builds a fresh DxgiState.
  std::lock_guard lock(slot.mutex);
  slot.state.reset();
  slot.gdi_only.sticky.store(false);
  slot.gdi_only.gdi_captures.store(0);
}

}  // namespace orvik::capture
