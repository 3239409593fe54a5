/*
 * Averages a frame into an n x n grid of RGBA cells for idle detection, and hashes byte buffers
 * with BLAKE3. capture_thumbnail runs thumbnail on the frame that with_whole_screen supplies. A
 * frame that is empty, overflows in size, or has fewer rgba bytes than width * height * 4 yields
 * an all-zero grid.
 */
#include "core/capture/idle.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "core/capture/screen.hpp"

namespace orvik::capture {

std::vector<uint8_t> thumbnail(const Frame& frame, size_t n) {
  n = std::max<size_t>(n, 1);
  // A wrapped n * n * 4 would size the buffer below the cells written into it.
  if (n > std::numeric_limits<size_t>::max() / 4 / n) throw std::length_error("thumbnail grid");
  std::vector<uint8_t> out(n * n * 4, 0);
  const std::optional<size_t> need = rgba_size(frame.width, frame.height);
  if (frame.width == 0 || frame.height == 0 || !need || frame.rgba.size() < *need) return out;
  // Integer division drops the remainder. For 1366 wide at n = 8, cells are 170 wide, so columns
  // 1360 to 1365 belong to no cell.
  const size_t cw = std::max<size_t>(1, frame.width / n);
  const size_t ch = std::max<size_t>(1, frame.height / n);
  // One pass over the rows: each row adds into the sums of the cells it crosses.
  std::vector<uint64_t> sums(n * 4);
  for (size_t gy = 0; gy < n; ++gy) {
    const size_t y0 = gy * ch;
    // Once the cell height is clamped to 1, grid rows past the frame stay zero. For height 2 and n
    // = 4, grid rows 2 and 3 are never written.
    if (y0 >= frame.height) break;
    const size_t y1 = std::min(frame.height, y0 + ch);
    // The sums hold one grid row of cells, so they start over for each gy.
    std::fill(sums.begin(), sums.end(), 0);
    for (size_t y = y0; y < y1; ++y) {
      const uint8_t* row = frame.rgba.data() + y * frame.width * 4;
      for (size_t gx = 0; gx < n; ++gx) {
        const size_t x0 = gx * cw;
        if (x0 >= frame.width) break;
        const size_t x1 = std::min(frame.width, x0 + cw);
        uint64_t* s = &sums[gx * 4];
        for (size_t x = x0; x < x1; ++x) {
          for (size_t c = 0; c < 4; ++c) s[c] += row[x * 4 + c];
        }
      }
    }
    for (size_t gx = 0; gx < n; ++gx) {
      const size_t x0 = gx * cw;
      if (x0 >= frame.width) break;
      // Counts the pixels in the cell, clipped at the right and bottom edges. The count is never
      // zero because x0 < width and y1 > y0.
      const uint64_t count = uint64_t{y1 - y0} * (std::min(frame.width, x0 + cw) - x0);
      for (size_t c = 0; c < 4; ++c) {
        out[(gy * n + gx) * 4 + c] = static_cast<uint8_t>(sums[gx * 4 + c] / count);
      }
    }
  }
  return out;
}

CoreResult<std::vector<uint8_t>> capture_thumbnail(size_t n) {
  return with_whole_screen(
      [n](Frame frame) -> CoreResult<std::vector<uint8_t>> { return thumbnail(frame, n); });
}

hash::Blake3Digest frame_fingerprint(std::span<const uint8_t> bytes) {
  return hash::blake3(bytes);
}

}  // namespace orvik::capture
