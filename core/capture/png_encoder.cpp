#include "core/capture/png_encoder.hpp"

#include <algorithm>
#include <array>
#include <cstring>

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
// The longest chunk the format allows.
constexpr size_t kMaxChunk = (size_t{1} << 31) - 1;

// Every row gets the Sub filter (each byte minus the same byte of the pixel to its left).
// Screens are mostly flat runs and horizontal gradients, which it turns into zeros and short
// repeats; what it leaves of the row above, the compressor finds one row back. One fixed
// filter costs a tenth of trying all five and compressed smaller on screenshots.
// Bytes [from, to) of a row's filtered form go to out[0, to - from).
void sub_filter_portable(const uint8_t* row, uint8_t* out, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    out[i - from] = static_cast<uint8_t>(row[i] - (i >= kPixel ? row[i - kPixel] : 0));
  }
}

#if defined(__SSE2__)
void sub_filter_sse2(const uint8_t* row, uint8_t* out, size_t from, size_t to) {
  const size_t head = std::min(to, std::max(from, kPixel));
  sub_filter_portable(row, out, from, head);
  size_t i = head;
  for (; i + 16 <= to; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - kPixel));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i - from), _mm_sub_epi8(x, a));
  }
  sub_filter_portable(row, out + (i - from), i, to);
}
#endif

// The filtered image as the compressor reads it: each row is the filter type, then the row.
class FilteredRows : public ZlibSource {
 public:
  FilteredRows(const uint8_t* rgba, size_t row_bytes, size_t height, SimdLevel level)
      : rgba_(rgba), row_bytes_(row_bytes), height_(height), level_(level) {}

  size_t line() const { return row_bytes_ + 1; }
  size_t size() const override { return line() * height_; }

  void read(size_t offset, std::span<uint8_t> out) override {
    uint8_t* dst = out.data();
    size_t left = out.size();
    while (left > 0) {
      const size_t y = offset / line();
      size_t x = offset % line();
      const size_t n = std::min(left, line() - x);
      offset += n;
      left -= n;
      size_t todo = n;
      if (x == 0) {
        *dst++ = kSubFilter;
        --todo;
      } else {
        --x;  // the row's byte index
      }
      filter(rgba_ + y * row_bytes_, dst, x, x + todo);
      dst += todo;
    }
  }

 private:
  void filter(const uint8_t* row, uint8_t* out, size_t from, size_t to) const {
#if defined(__SSE2__)
    if (level_ == SimdLevel::sse2) return sub_filter_sse2(row, out, from, to);
#endif
    sub_filter_portable(row, out, from, to);
  }

  const uint8_t* rgba_;
  size_t row_bytes_;
  size_t height_;
  SimdLevel level_;
};

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Length, type, data, then the CRC of type and data.
void chunk(Bytes& out, const char (&type)[5], std::span<const uint8_t> data) {
  const size_t at = out.size();
  out.resize(at + 12 + data.size());
  uint8_t* p = out.data() + at;
  put32(p, static_cast<uint32_t>(data.size()));
  std::memcpy(p + 4, type, 4);
  if (!data.empty()) std::memcpy(p + 8, data.data(), data.size());
  put32(p + 8 + data.size(), crc32(std::span(p + 4, 4 + data.size())));
}

}  // namespace

std::vector<uint8_t> encode_rgba_png(std::span<const uint8_t> rgba, uint32_t width, uint32_t height,
                                     SimdLevel level) {
  Bytes out;
  constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.assign(kSignature.begin(), kSignature.end());
  std::array<uint8_t, 13> header{};
  put32(&header[0], width);
  put32(&header[4], height);
  header[8] = 8;  // bits per channel
  header[9] = 6;  // RGBA; compression, filter method and interlace stay 0
  chunk(out, "IHDR", header);

  // The stream goes straight into one IDAT chunk, whose length is filled in afterwards.
  const size_t idat = out.size();
  out.resize(idat + 8);
  std::memcpy(&out[idat + 4], "IDAT", 4);
  FilteredRows rows(rgba.data(), size_t{width} * kPixel, height, level);
  zlib_compress(rows, out, rows.line(), level);
  const size_t stream = out.size() - idat - 8;
  if (stream <= kMaxChunk) {
    put32(&out[idat], static_cast<uint32_t>(stream));
    const uint32_t crc = crc32(std::span(out).subspan(idat + 4));
    out.resize(out.size() + 4);
    put32(&out[out.size() - 4], crc);
  } else {  // beyond what one chunk holds: cut it up
    const Bytes z(out.begin() + static_cast<ptrdiff_t>(idat + 8), out.end());
    out.resize(idat);
    for (size_t at = 0; at < z.size(); at += kMaxChunk) {
      chunk(out, "IDAT", std::span(z).subspan(at, std::min(kMaxChunk, z.size() - at)));
    }
  }
  chunk(out, "IEND", {});
  return out;
}

}  // namespace orvik::capture
