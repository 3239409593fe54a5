/*
 * Validates RGBA buffers and image sizes before handing them to the PNG and JPEG encoders, and
 * scales frames down with a separable triangle filter. encode_frame ties the parts together: when
 * the longer side exceeds max_dim it derives the new size with scaled_size, checks the buffer,
 * resizes through per-axis weights from triangle_taps, and then encodes. The resize does a
 * vertical pass into a float buffer and then a horizontal pass, so rounding to bytes happens only
 * once. The rounding helpers saturate instead of wrapping, so NaN or extreme scales still give
 * bounded sizes.
 */
#include "core/capture/encode.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/capture/jpeg_encoder.hpp"
#include "core/capture/png_encoder.hpp"

namespace orvik::capture {
namespace {

bool holds_image(std::span<const uint8_t> rgba, size_t width, size_t height) {
  // An empty optional from rgba_size, meaning the byte count cannot be formed, counts as not
  // holding the image; a buffer longer than needed passes.
  const std::optional<size_t> need = rgba_size(width, height);
  return need && rgba.size() >= *need;
}

bool fits_int(size_t width, size_t height) {
  // Images whose byte count exceeds INT_MAX are refused, as they always have been.
  constexpr size_t limit = static_cast<size_t>(std::numeric_limits<int>::max());
  // The zero checks and width <= limit / 4 run first, so width * 4 neither overflows nor is zero
  // in the division; e.g. width 1920 allows heights up to 2147483647 / 7680 = 279620.
  return width != 0 && height != 0 && width <= limit / 4 && height <= limit / (width * 4);
}

}  // namespace

uint32_t round_to_u32(float value) {
  // Zero, negatives and NaN return 0 before rounding, so the cast below only sees non-negative
  // values.
  if (std::isnan(value) || value <= 0.0f) return 0;
  const float r = std::round(value);
  // 4294967296 is 2^32, the first value past the range; e.g. 787.5 rounds to 788, and 1e12
  // saturates to UINT32_MAX.
  return r >= 4294967296.0f ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(r);
}

int32_t round_to_i32(float value) {
  if (std::isnan(value)) return 0;
  const float r = std::round(value);
  if (r >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  // -2^31 is itself in range, so only values strictly below it saturate.
  if (r < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

ImageSize scaled_size(size_t width, size_t height, float scale) {
  const auto side = [scale](size_t n) {
    // The floor of 1 keeps every side non-zero, so a scale of 0 still gives 1x1; e.g. 1080 * (1400
    // / 1920) = 787.5 rounds to 788.
    return std::max<uint32_t>(1, round_to_u32(static_cast<float>(n) * scale));
  };
  return {side(width), side(height)};
}

namespace {

// Weights of one output position along one axis.
struct Taps {
  // Index of the first source pixel that has a weight; the weights cover consecutive pixels from
  // here.
  size_t first = 0;
  std::vector<float> weights;
};

std::vector<Taps> triangle_taps(size_t in, uint32_t out) {
  const float ratio = static_cast<float>(in) / static_cast<float>(out);
  // When upscaling the ratio is below 1, so the radius stays one source pixel and neighbours blend
  // linearly.
  const float support = std::max(ratio, 1.0f);  // the triangle's radius in source pixels
  std::vector<Taps> taps(out);
  for (uint32_t o = 0; o < out; ++o) {
    // Centre of output pixel o in source coordinates; e.g. 100 to 33: ratio ≈ 3.03, o = 0 gives
    // centre ≈ 1.52, taps from floor(-1.52) clamped to 0 up to ceil(4.55) = 5.
    const float center = (static_cast<float>(o) + 0.5f) * ratio;
    const auto lo = static_cast<int64_t>(std::floor(center - support));
    const auto hi = static_cast<int64_t>(std::ceil(center + support));
    Taps& t = taps[o];
    t.first = static_cast<size_t>(std::max<int64_t>(0, lo));
    const size_t last = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(in), hi));
    float total = 0;
    for (size_t i = t.first; i < last; ++i) {
      // Distance scaled by the radius, so weights fall linearly from 1 at the centre to 0 at the
      // edge of the support.
      const float d = std::fabs((static_cast<float>(i) + 0.5f - center) / support);
      const float w = d < 1.0f ? 1.0f - d : 0.0f;
      t.weights.push_back(w);
      total += w;
    }
    if (total <= 0) {  // a sliver between samples: take the nearest pixel
      // The cast truncates the centre to a pixel index, and min keeps it inside the source.
      t.first = std::min(in - 1, static_cast<size_t>(center));
      t.weights.assign(1, 1.0f);
      total = 1;
    }
    // Normalising to a sum of 1 keeps flat areas at their exact colour, even where the taps are
    // cut off at the image edges.
    for (float& w : t.weights) w /= total;
  }
  return taps;
}

}  // namespace

std::vector<uint8_t> resize_triangle(std::span<const uint8_t> rgba, size_t width, size_t height,
                                     uint32_t new_width, uint32_t new_height) {
  if (width == 0 || height == 0 || new_width == 0 || new_height == 0) {
    // Any zero side returns a zero-filled buffer of the new size without reading rgba; it is empty
    // when a new side is zero.
    return std::vector<uint8_t>(size_t{new_width} * new_height * 4, 0);
  }
  // Vertical pass first (rows of the source width), then horizontal.
  const std::vector<Taps> vt = triangle_taps(height, new_height);
  // Value-initialised to 0 because the taps below accumulate into it with +=.
  std::vector<float> mid(width * new_height * 4);
  for (uint32_t y = 0; y < new_height; ++y) {
    float* dst = &mid[size_t{y} * width * 4];
    const Taps& t = vt[y];
    for (size_t k = 0; k < t.weights.size(); ++k) {
      // rgba is indexed without bounds checks, so callers must have verified it holds width *
      // height * 4 bytes.
      const uint8_t* src = &rgba[(t.first + k) * width * 4];
      const float w = t.weights[k];
      for (size_t i = 0; i < width * 4; ++i) dst[i] += w * src[i];
    }
  }
  const std::vector<Taps> ht = triangle_taps(width, new_width);
  std::vector<uint8_t> out(size_t{new_width} * new_height * 4);
  for (uint32_t y = 0; y < new_height; ++y) {
    const float* row = &mid[size_t{y} * width * 4];
    uint8_t* dst = &out[size_t{y} * new_width * 4];
    for (uint32_t x = 0; x < new_width; ++x) {
      const Taps& t = ht[x];
      float acc[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const float* p = row + (t.first + k) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += t.weights[k] * p[c];
      }
      for (int c = 0; c < 4; ++c) {
        // Rounding to nearest then clamping keeps float error in the weighted sums from wrapping
        // outside 0..255.
        dst[x * 4 + c] = static_cast<uint8_t>(std::clamp(std::lround(acc[c]), 0L, 255L));
      }
    }
  }
  return out;
}

CoreResult<Bytes> encode_png(std::span<const uint8_t> rgba, size_t width, size_t height) {
  // The buffer check runs first, so a zero-sized image with an empty buffer passes it and fails
  // below as "PNG encode" instead.
  if (!holds_image(rgba, width, height)) return Err(CoreError::win32(0, "RgbaImage from_raw"));
  // PNG sides are at most 2^31 - 1.
  constexpr size_t kMaxSide = std::numeric_limits<int32_t>::max();
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    return Err(CoreError::win32(0, "PNG encode"));
  }
  return encode_rgba_png(rgba, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

CoreResult<Bytes> encode_jpeg(std::span<const uint8_t> rgba, size_t width, size_t height,
                              uint8_t quality) {
  if (!holds_image(rgba, width, height)) return Err(CoreError::win32(0, "RgbaImage from_raw"));
  // JPEG frame headers store each side in 16 bits, hence the 65535 limit next to the INT_MAX byte
  // limit.
  if (!fits_int(width, height) || width > 65535 || height > 65535) {
    return Err(CoreError::win32(0, "JPEG encode"));
  }
  // Quality 0 becomes 1; the subsampling choice follows the clamped value.
  const int q = std::clamp<int>(quality, 1, 100);
  return encode_baseline_jpeg(rgba, static_cast<uint32_t>(width), static_cast<uint32_t>(height), q,
                              subsampling_for_quality(q));
}

CoreResult<Bytes> encode_frame(Frame frame, std::optional<uint32_t> max_dim,
                               std::optional<uint8_t> jpeg_quality) {
  const size_t longer = std::max(frame.width, frame.height);
  // Only a strictly smaller max_dim scales; max_dim 0 gives scale 0, which scaled_size turns into
  // 1x1.
  if (max_dim && *max_dim < longer) {
    const float scale = static_cast<float>(*max_dim) / static_cast<float>(longer);
    const ImageSize size = scaled_size(frame.width, frame.height, scale);
    // Checked here only because resize_triangle reads rgba unchecked; without scaling the encoders
    // do the same check themselves.
    if (!holds_image(frame.rgba, frame.width, frame.height)) {
      return Err(CoreError::win32(0, "RgbaImage from_raw"));
    }
    // frame is taken by value, so swapping its pixels and sizes leaves the caller's frame
    // untouched.
    frame.rgba = resize_triangle(frame.rgba, frame.width, frame.height, size.width, size.height);
    frame.width = size.width;
    frame.height = size.height;
  }
  if (jpeg_quality) return encode_jpeg(frame.rgba, frame.width, frame.height, *jpeg_quality);
  return encode_png(frame.rgba, frame.width, frame.height);
}

}  // namespace orvik::capture
