/*
 * Whole-screen captures run their work inside with_whole_screen's callback, while region captures
 * go straight to GDI. Each entry point returns either encoded bytes or a raw Frame, and passes
 * capture errors through.
 */
#include "core/capture/capture.hpp"

#include "core/capture/screen.hpp"

namespace orvik::capture {

CoreResult<Bytes> capture_screen_png() {
  return with_whole_screen([](Frame frame) -> CoreResult<Bytes> {
    return encode_png(frame.rgba, frame.width, frame.height);
  });
}

CoreResult<Bytes> capture_encoded(const CaptureOptions& options) {
  // A given rect skips with_whole_screen and goes through GDI, then is encoded with the same
  // options.
  if (options.rect) {
    CoreResult<Frame> frame = capture_virtual_rect_gdi(*options.rect);
    if (!frame) return Err(std::move(frame).error());
    return encode_frame(std::move(frame).value(), options.max_dim, options.jpeg_quality);
  }
  return with_whole_screen([&options](Frame frame) -> CoreResult<Bytes> {
    return encode_frame(std::move(frame), options.max_dim, options.jpeg_quality);
  });
}

CoreResult<Frame> capture_frame() {
  return with_whole_screen([](Frame frame) -> CoreResult<Frame> { return frame; });
}

CoreResult<Frame> capture_region(const std::optional<Rect>& region) {
  // An absent region means the whole screen.
  if (!region) return capture_frame();
  return capture_virtual_rect_gdi(*region);
}

}  // namespace orvik::capture
