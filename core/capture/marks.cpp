/*
 * Paints numbered badges onto an RGBA buffer and turns marked frames into JPEGs. marked_jpeg
 * checks the buffer size and may downscale the frame. It scales the mark positions by the same
 * factor, paints the badges with draw_marks through a clipping Canvas, then passes the pixels to
 * encode_jpeg. capture_marked_jpeg runs a region capture first. Digits come from a 5x7 bitmap font
 * drawn at double size, so a badge is kBadgeHeight (18) pixels high.
 */
#include "core/capture/marks.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "core/capture/capture.hpp"

namespace orvik::capture {
namespace {

// 5 x 7 digit glyphs, one byte per row, bit 4 = leftmost column.
constexpr std::array<std::array<uint8_t, 7>, 10> kGlyphs = {{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x06, 0x08, 0x10, 0x1F},
    {0x1F, 0x02, 0x04, 0x06, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
}};

constexpr std::array<uint8_t, 4> kWhite = {255, 255, 255, 255};
constexpr std::array<uint8_t, 4> kRed = {220, 30, 30, 255};

// Signed sizes let coordinates that fall off the image be checked and dropped pixel by pixel
// instead of wrapping around.
struct Canvas {
  std::span<uint8_t> pixels;
  int64_t width;
  int64_t height;
  void put(int64_t x, int64_t y, const std::array<uint8_t, 4>& c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    std::copy(c.begin(), c.end(), pixels.begin() + (y * width + x) * 4);
  }
  void fill(int64_t x0, int64_t y0, int64_t w, int64_t h, const std::array<uint8_t, 4>& c) {
    for (int64_t y = y0; y < y0 + h; ++y) {
      for (int64_t x = x0; x < x0 + w; ++x) put(x, y, c);
    }
  }
};

}  // namespace

void draw_marks(std::span<uint8_t> pixels, size_t width, size_t height,
                std::span<const Mark> marks) {
  const std::optional<size_t> need = rgba_size(width, height);
  if (!need || pixels.size() < *need) return;  // not a whole image: nothing safe to paint
  Canvas canvas{pixels, static_cast<int64_t>(width), static_cast<int64_t>(height)};
  for (const Mark& mark : marks) {
    const std::string label = std::to_string(mark.id);
    const int64_t digits = static_cast<int64_t>(label.size());
    // Each glyph is 10 pixels wide with a 2-pixel gap, and there is a 2-pixel margin on each side;
    // for "42", the width is 26, and the last glyph covers x0+14..x0+23, leaving red at x0+24 and
    // the border at x0+25.
    const int64_t badge_width = kDigitAdvance * digits + 2;
    // The upper bound keeps the whole badge inside when it fits; for example, x 5000 on a
    // 1400-wide image with a 26-wide badge gives 1374. When the image is narrower than the badge,
    // the bound is 0 and put clips the overflow.
    const int64_t x0 =
        std::clamp<int64_t>(mark.x, 0, std::max<int64_t>(0, canvas.width - badge_width));
    const int64_t y0 =
        std::clamp<int64_t>(mark.y, 0, std::max<int64_t>(0, canvas.height - kBadgeHeight));
    canvas.fill(x0, y0, badge_width, kBadgeHeight, kWhite);
    // The red fill, inset by one pixel, leaves a one-pixel white border from the fill before it.
    canvas.fill(x0 + 1, y0 + 1, badge_width - 2, kBadgeHeight - 2, kRed);
    for (int64_t k = 0; k < digits; ++k) {
      // The label comes from std::to_string of an unsigned id, so each character is a digit and
      // the index is 0..9.
      const auto& glyph = kGlyphs[static_cast<size_t>(label[static_cast<size_t>(k)] - '0')];
      const int64_t ox = x0 + 2 + kDigitAdvance * k;
      const int64_t oy = y0 + 2;
      // Glyph row r fills pixel rows oy+2r and oy+2r+1, so the 7 rows cover y0+2..y0+15 of the
      // 18-pixel badge.
      for (int64_t r = 0; r < 7; ++r) {
        for (int64_t c = 0; c < 5; ++c) {
          // Bit 4 is the leftmost column, so column c tests bit 4 - c.
          if ((glyph[static_cast<size_t>(r)] >> (4 - c) & 1) != 0) {
            canvas.fill(ox + 2 * c, oy + 2 * r, 2, 2, kWhite);
          }
        }
      }
    }
  }
}

CoreResult<Bytes> marked_jpeg(Frame frame, std::span<const Mark> marks, uint32_t max_dim,
                              uint8_t quality) {
  const size_t longer = std::max(frame.width, frame.height);
  // Scaling happens only when max_dim is set and smaller than the longer side; for 1920x1080 with
  // max_dim 1400, the scale is about 0.729, giving 1400x788.
  const float scale = max_dim != 0 && max_dim < longer
                          ? static_cast<float>(max_dim) / static_cast<float>(longer)
                          : 1.0f;
  const std::optional<size_t> need = rgba_size(frame.width, frame.height);
  // The size check comes before resizing, so resize_triangle is only given a buffer that holds the
  // whole frame.
  if (!need || frame.rgba.size() < *need) return Err(CoreError::win32(0, "SoM RgbaImage from_raw"));
  // The marks are copied because they are rescaled in place and the input span is const.
  std::vector<Mark> scaled(marks.begin(), marks.end());
  if (scale < 1.0f) {
    const ImageSize size = scaled_size(frame.width, frame.height, scale);
    frame.rgba = resize_triangle(frame.rgba, frame.width, frame.height, size.width, size.height);
    frame.width = size.width;
    frame.height = size.height;
    for (Mark& m : scaled) {
      // For example, (1000, 500) becomes (729, 365) at a scale of 1400/1920.
      m.x = round_to_i32(static_cast<float>(m.x) * scale);
      m.y = round_to_i32(static_cast<float>(m.y) * scale);
    }
  }
  // Drawing after scaling keeps the badges and digits at full pixel size in the output instead of
  // shrinking them with the frame.
  draw_marks(frame.rgba, frame.width, frame.height, scaled);
  return encode_jpeg(frame.rgba, frame.width, frame.height, quality);
}

CoreResult<Bytes> capture_marked_jpeg(const std::optional<Rect>& region,
                                      std::span<const Mark> marks, uint32_t max_dim,
                                      uint8_t quality) {
  CoreResult<Frame> frame = capture_region(region);
  // A failed capture's error is returned as is, without encoding anything.
  if (!frame) return Err(std::move(frame).error());
  return marked_jpeg(std::move(frame).value(), marks, max_dim, quality);
}

}  // namespace orvik::capture
