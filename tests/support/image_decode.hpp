/*
 * decode_image has stb_image expand any image to four channels, copies those pixels into Decoded
 * and frees stb's buffer; at() indexes that copy.
 */
#pragma once
// Decodes PNG and JPEG bytes in tests (a private copy of stb_image per test file).
#include <cstdint>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wcast-align"
#pragma GCC diagnostic ignored "-Wnull-dereference"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace orvik::test {

struct Decoded {
  int width = 0;
  int height = 0;
  // rgba always holds four bytes per pixel, whatever this count is.
  int channels = 0;  // in the file
  std::vector<uint8_t> rgba;
  // Row-major offset: with width 3, pixel (2, 1) starts at (1 * 3 + 2) * 4 = 20.
  const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

inline Decoded decode_image(const std::vector<uint8_t>& bytes) {
  Decoded d;
  uint8_t* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &d.width,
                                          &d.height, &d.channels, 4);
  // When decoding fails, rgba stays empty.
  if (pixels != nullptr) {
    d.rgba.assign(pixels, pixels + static_cast<size_t>(d.width) * d.height * 4);
    stbi_image_free(pixels);
  }
  return d;
}

}  // namespace orvik::test
