/*
 * Captures a screen region for text recognition and maps the word boxes the recogniser returns
 * back to virtual-screen pixels. capture_for_ocr picks one of three paths: the whole screen; a
 * crop of a whole-screen frame when the region lies on the primary monitor; or otherwise a GDI
 * capture of the virtual-screen rectangle. Each path records the screen position of the captured
 * image's top-left pixel. ocr_region swaps the pixels to BGRA, hands them to recognize_bgra and
 * shifts every box by that corner. ocr_find_text wraps this in the recogniser's apartment and
 * returns the centre of the first matching word.
 */
#include "core/ocr/ocr.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/capture/capture.hpp"
#include "core/capture/encode.hpp"
#include "core/capture/screen.hpp"
#include "core/text/unicode.hpp"

namespace orvik::ocr {
namespace {

using capture::Frame;

// A captured image together with the virtual-screen position of its top-left pixel; that position
// is added to every recognised box.
struct RegionCapture {
  Frame frame;
  Point offset;
};

// A zero-sized primary monitor rejects every region, and empty or inverted rects also fail here,
// so they go to the GDI path, which reports the error.
bool on_primary_monitor(const Rect& r, const capture::ScreenMetrics& m) {
  return m.primary_width != 0 && m.primary_height != 0 && r.left >= 0 && r.top >= 0 &&
         r.right <= m.primary_width && r.bottom <= m.primary_height && r.right > r.left &&
         r.bottom > r.top;
}

CoreResult<RegionCapture> capture_for_ocr(const std::optional<Rect>& region) {
  if (!region) {
    CoreResult<Frame> frame = capture::capture_frame();
    if (!frame) return Err(std::move(frame).error());
    return RegionCapture{std::move(frame).value(), {0, 0}};
  }
  const Rect r = *region;
  if (on_primary_monitor(r, capture::screen_metrics())) {
    CoreResult<Frame> whole = capture::capture_frame();
    if (!whole) return Err(std::move(whole).error());
    const Frame& f = whole.value();
    const size_t x0 = static_cast<size_t>(std::max(r.left, 0));
    const size_t y0 = static_cast<size_t>(std::max(r.top, 0));
    // Clamping to the frame keeps the crop inside it even if the frame is smaller than the
    // reported monitor size.
    const size_t x1 = std::min(static_cast<size_t>(r.right), f.width);
    const size_t y1 = std::min(static_cast<size_t>(r.bottom), f.height);
    // Also rejects a frame whose buffer is shorter than width*height*4 bytes, because the row copy
    // below reads that many bytes.
    if (x1 <= x0 || y1 <= y0 || f.rgba.size() < f.width * f.height * 4) {
      return Err(CoreError::win32(0, "invalid region rect after clamping to primary monitor"));
    }
    Frame crop{std::vector<uint8_t>((x1 - x0) * (y1 - y0) * 4), x1 - x0, y1 - y0};
    for (size_t y = y0; y < y1; ++y) {
      // Each source row starts at byte (y*width + x0)*4. For example, the region {100,100,300,200}
      // on a 400-wide frame copies 800 bytes per row, and its first row starts at byte
      // (100*400+100)*4 = 160400.
      const auto row = f.rgba.begin() + static_cast<ptrdiff_t>((y * f.width + x0) * 4);
      std::copy(row, row + static_cast<ptrdiff_t>(crop.width * 4),
                crop.rgba.begin() + static_cast<ptrdiff_t>((y - y0) * crop.width * 4));
    }
    return RegionCapture{std::move(crop), {static_cast<int32_t>(x0), static_cast<int32_t>(y0)}};
  }
  CoreResult<Frame> frame = capture::capture_virtual_rect_gdi(r);
  if (!frame) return Err(std::move(frame).error());
  // GDI captures from the region's corner clamped to the virtual screen, so the offset applies the
  // same clamp: a left edge of -150 with a virtual left of -100 gives an offset x of -100.
  const Rect v = capture::screen_metrics().virtual_screen;
  return RegionCapture{std::move(frame).value(),
                       {std::max(r.left, v.left), std::max(r.top, v.top)}};
}

// Adds in 64 bits and saturates to the int32 range, so a shifted box edge never wraps around.
int32_t shifted(int32_t value, int32_t by) {
  const int64_t sum = int64_t{value} + by;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Leaves the apartment on every path when joining it asked for that.
class ApartmentGuard {
 public:
  explicit ApartmentGuard(bool leave) : leave_(leave) {}
  ~ApartmentGuard() {
    if (leave_) leave_ocr_apartment();
  }
  ApartmentGuard(const ApartmentGuard&) = delete;
  ApartmentGuard& operator=(const ApartmentGuard&) = delete;

 private:
  bool leave_;
};

}  // namespace

Rect box_from_float(float x, float y, float width, float height) {
  using capture::round_to_i32;
  // Right and bottom are rounded from the float sums, so each edge is rounded only once: 10.5 +
  // 5.0 = 15.5 gives a right edge of 16.
  return {round_to_i32(x), round_to_i32(y), round_to_i32(x + width), round_to_i32(y + height)};
}

std::optional<Point> first_word_containing(const std::vector<OcrWord>& words,
                                           std::string_view needle) {
  // Both sides are lower-cased. An empty needle matches the first word, because find of an empty
  // string succeeds at position 0.
  const std::string lowered = text::to_lower(needle);
  for (const OcrWord& word : words) {
    if (text::to_lower(word.text).find(lowered) != std::string::npos) return word.rect.center();
  }
  return std::nullopt;
}

CoreResult<std::vector<OcrWord>> ocr_region(const std::optional<Rect>& region) {
  CoreResult<RegionCapture> captured = capture_for_ocr(region);
  if (!captured) return Err(std::move(captured).error());
  RegionCapture& c = captured.value();
  // Swaps bytes 0 and 2 of each pixel to turn RGBA into BGRA; the i + 3 bound skips a trailing
  // partial pixel.
  for (size_t i = 0; i + 3 < c.frame.rgba.size(); i += 4)
    std::swap(c.frame.rgba[i], c.frame.rgba[i + 2]);
  // recognize_bgra takes int32 dimensions; the error carries the name of the call those dimensions
  // feed.
  if (c.frame.width > INT32_MAX || c.frame.height > INT32_MAX) {
    return Err(CoreError::win32(0, "CreateCopyFromBuffer"));
  }
  CoreResult<std::vector<OcrWord>> words = recognize_bgra(
      c.frame.rgba, static_cast<int32_t>(c.frame.width), static_cast<int32_t>(c.frame.height));
  // Recogniser errors are passed on unchanged.
  if (!words) return words;
  for (OcrWord& w : words.value()) {
    w.rect = {shifted(w.rect.left, c.offset.x), shifted(w.rect.top, c.offset.y),
              shifted(w.rect.right, c.offset.x), shifted(w.rect.bottom, c.offset.y)};
  }
  return words;
}

CoreResult<std::optional<Point>> ocr_find_text(std::string_view needle,
                                               const std::optional<Rect>& region) {
  CoreResult<bool> joined = join_ocr_apartment();
  if (!joined) return Err(std::move(joined).error());
  // The guard is created before the capture, so the apartment is left on every return below,
  // including the error paths.
  ApartmentGuard guard(joined.value());
  CoreResult<std::vector<OcrWord>> words = ocr_region(region);
  if (!words) return Err(std::move(words).error());
  // A failed capture or recognition is an error, whereas finding no matching word is a successful
  // nullopt.
  return first_word_containing(words.value(), needle);
}

}  // namespace orvik::ocr
