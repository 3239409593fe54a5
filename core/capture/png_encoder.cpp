#include "core/capture/png_encoder.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "core/capture/checksum.hpp"
#include "core/capture/deflate.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvik::capture {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kPixel = 4;
constexpr uint8_t kSubFilter = 1;
// IDAT chunks are cut at this size; a decoder may hold one chunk at a time.
constexpr size_t kIdatBytes = size_t{1} << 20;

// Every row gets the Sub filter (each byte minus the same byte of the pixel to its left).
// Screens are mostly flat runs and horizontal gradients, which it turns into zeros and short
// repeats; what it leaves of the row above, the compressor finds one row back. One fixed
// filter costs a tenth of trying all five and compressed smaller on screenshots.
void sub_filter_portable(const uint8_t* row, uint8_t* out, size_t from, size_t bytes) {
  for (size_t i = from; i < bytes; ++i) {
    out[i] = static_cast<uint8_t>(row[i] - (i >= kPixel ? row[i - kPixel] : 0));
  }
}

#if defined(__SSE2__)
void sub_filter_sse2(const uint8_t* row, uint8_t* out, size_t bytes) {
  const size_t head = std::min(bytes, kPixel);
  sub_filter_portable(row, out, 0, head);
  size_t i = head;
  for (; i + 16 <= bytes; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - kPixel));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(x, a));
  }
  sub_filter_portable(row, out, i, bytes);
}
#endif

void sub_filter(const uint8_t* row, uint8_t* out, size_t bytes, SimdLevel level) {
#if defined(__SSE2__)
  if (level == SimdLevel::sse2) return sub_filter_sse2(row, out, bytes);
#endif
  (void)level;
  sub_filter_portable(row, out, 0, bytes);
}

void put32(Bytes& out, uint32_t v) {
  out.insert(out.end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                         static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
}

void chunk(Bytes& out, const char (&type)[5], std::span<const uint8_t> data) {
  put32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, crc32(std::span(out).subspan(start)));
}

}  // namespace

std::vector<uint8_t> encode_rgba_png(std::span<const uint8_t> rgba, uint32_t width, uint32_t height,
                                     SimdLevel level) {
  const size_t row_bytes = size_t{width} * kPixel;
  const size_t line = row_bytes + 1;  // the filter type leads each row
  std::unique_ptr<uint8_t[]> filtered(new uint8_t[line * height]);
  for (size_t y = 0; y < height; ++y) {
    uint8_t* out = filtered.get() + y * line;
    out[0] = kSubFilter;
    sub_filter(rgba.data() + y * row_bytes, out + 1, row_bytes, level);
  }
  Bytes z;
  zlib_compress(std::span(filtered.get(), line * height), z, line, level);
  filtered.reset();

  Bytes out;
  out.reserve(z.size() + z.size() / kIdatBytes * 12 + 64);
  out.insert(out.end(), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
  std::array<uint8_t, 13> header{};
  for (int i = 0; i < 4; ++i) {
    header[i] = static_cast<uint8_t>(width >> (24 - 8 * i));
    header[4 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
  }
  header[8] = 8;  // bits per channel
  header[9] = 6;  // RGBA; compression, filter method and interlace stay 0
  chunk(out, "IHDR", header);
  for (size_t at = 0; at < z.size(); at += kIdatBytes) {
    chunk(out, "IDAT", std::span(z).subspan(at, std::min(kIdatBytes, z.size() - at)));
  }
  chunk(out, "IEND", {});
  return out;
}

}  // namespace orvik::capture
