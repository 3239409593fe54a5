// libFuzzer target: any image the fuzzer makes up encodes to a PNG that decodes to the same
// pixels, byte for byte the same file on every instruction set; any bytes round-trip
// through the zlib compressor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/capture/deflate.hpp"
#include "core/capture/png_encoder.hpp"
#include "tests/support/image_decode.hpp"

namespace {

void check_zlib(const uint8_t* data, size_t size, size_t row) {
  std::vector<uint8_t> z;
  orvik::capture::zlib_compress(std::span(data, size), z, row);
  int out_size = 0;
  char* raw = stbi_zlib_decode_malloc(reinterpret_cast<const char*>(z.data()),
                                      static_cast<int>(z.size()), &out_size);
  if (raw == nullptr || static_cast<size_t>(out_size) != size ||
      (size != 0 && std::memcmp(raw, data, size) != 0)) {
    std::abort();
  }
  STBI_FREE(raw);
}

}  // namespace

// The first three bytes give the width (1 to 512), the height (1 to 48) and how the pixel
// bytes repeat; the rest are pixel bytes, cycled to fill the image, so short inputs still
// make the long runs and repeated rows of screens.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_zlib(data, size, size > 0 ? data[0] : 0);
  if (size < 4) return 0;
  const uint32_t width = 1 + (data[0] | (data[1] & 1) << 8);
  const uint32_t height = 1 + data[2] % 48;
  const size_t period = 4 * (1 + (data[1] >> 1));
  const uint8_t* pixels = data + 3;
  const size_t available = size - 3;
  std::vector<uint8_t> rgba(size_t{width} * height * 4);
  for (size_t i = 0; i < rgba.size(); ++i) {
    rgba[i] = pixels[(i % period + i / (period * 7)) % available];
  }
  const auto portable =
      orvik::capture::encode_rgba_png(rgba, width, height, orvik::SimdLevel::portable);
  if (orvik::capture::encode_rgba_png(rgba, width, height) != portable) std::abort();
  const orvik::test::Decoded d = orvik::test::decode_image(portable);
  if (static_cast<uint32_t>(d.width) != width || static_cast<uint32_t>(d.height) != height ||
      d.rgba != rgba) {
    std::abort();
  }
  return 0;
}
