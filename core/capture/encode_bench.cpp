// PNG and JPEG encoding of a synthetic desktop-like frame and of real screenshots, against
// libpng and libjpeg-turbo on the same images in the same run. Each benchmark reports the
// encoded size as the counter "bytes".
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/capture/encode.hpp"
#include "tests/support/image_decode.hpp"

namespace {

using orvik::capture::Frame;

// Wallpaper gradient, a window with a title bar and lines of small text-like glyphs, a
// photo-like textured panel and a task bar.
Frame desktop_like(size_t w, size_t h) {
  // Starts white with alpha 255; every later write sets only RGB, so the whole frame stays opaque.
  Frame f{std::vector<uint8_t>(w * h * 4, 255), w, h};
  // Fixed seed, so each run draws the same glyphs and noise and the encoded sizes stay comparable.
  std::mt19937 rng(1);
  auto px = [&](size_t x, size_t y) { return &f.rgba[(y * w + x) * 4]; };
  // Right and bottom edges are clipped to the image; left and top must already lie inside it.
  auto fill = [&](size_t l, size_t t, size_t r, size_t b, uint8_t R, uint8_t G, uint8_t B) {
    for (size_t y = t; y < std::min(b, h); ++y) {
      for (size_t x = l; x < std::min(r, w); ++x) {
        uint8_t* p = px(x, y);
        p[0] = R, p[1] = G, p[2] = B;
      }
    }
  };
  for (size_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < w; ++x) {
      uint8_t* p = px(x, y);
      // Red runs 30..89 across and green 60..139 down, since x * 60 / w stays below 60 and y * 80
      // / h below 80.
      p[0] = static_cast<uint8_t>(30 + x * 60 / w), p[1] = static_cast<uint8_t>(60 + y * 80 / h),
      p[2] = 140;
    }
  }
  // At 1024 wide s is 5, so the window and panel shrink with the width.
  const size_t s = w / 192;  // layout unit: 10 pixels at 1920
  fill(10 * s, 8 * s, 130 * s, 90 * s, 250, 250, 250);
  fill(10 * s, 8 * s, 130 * s, 11 * s, 40, 40, 60);
  // Text lines are 15 pixels apart and glyph cells 6x10 on a 7-pixel advance, in raw pixels, so
  // text keeps its size whatever s is; each word is followed by one extra 7-pixel gap.
  for (size_t y0 = 13 * s; y0 + 12 < 88 * s; y0 += 15) {
    for (size_t x = 12 * s; x + 70 < 125 * s;) {
      const size_t letters = 3 + rng() % 9;
      for (size_t c = 0; c < letters; ++c, x += 7) {
        for (size_t gy = 0; gy < 10; ++gy) {
          for (size_t gx = 0; gx < 6; ++gx) {
            // About one cell pixel in three turns dark grey, giving text-like noise that
            // compresses poorly.
            if (rng() % 3 == 0) {
              uint8_t* p = px(x + gx, y0 + gy);
              p[0] = p[1] = p[2] = static_cast<uint8_t>(rng() % 80);
            }
          }
        }
      }
      x += 7;
    }
  }
  for (size_t y = 20 * s; y < 70 * s; ++y) {
    for (size_t x = 135 * s; x < 185 * s; ++x) {
      // A smooth sin-cos pattern; v stays within 68..188, so adding up to 19 of noise still fits
      // in a byte.
      const double v = 128 + 60 * std::sin(x * 0.05) * std::cos(y * 0.07);
      uint8_t* p = px(x, y);
      p[0] = static_cast<uint8_t>(v + rng() % 20),
      p[1] = static_cast<uint8_t>(v * 0.8 + rng() % 20),
      p[2] = static_cast<uint8_t>(v * 0.5 + rng() % 20);
    }
  }
  // A 40-pixel task bar across the bottom, which needs h of at least 40.
  fill(0, h - 40, w, h, 20, 20, 30);
  return f;
}

// Real screenshots of small X applications (scripts/make-bench-screens.sh), loaded once.
Frame load_screen(const char* name) {
  const std::string path = std::string(ORVIK_BENCH_DATA_DIR) + "/" + name + ".png";
  std::vector<uint8_t> bytes;
  // A file that cannot be opened leaves bytes empty here; only the decode result below decides
  // whether to stop.
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    std::fclose(file);
  }
  const orvik::test::Decoded d = orvik::test::decode_image(bytes);
  // Width 0 marks a failed decode; the process exits with status 1 before any benchmark runs on an
  // empty frame.
  if (d.width == 0) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return Frame{d.rgba, static_cast<size_t>(d.width), static_cast<size_t>(d.height)};
}

// The size the vision tier sends: the longer side scaled to 1024.
Frame vision_size(const Frame& screen) {
  // The scale comes from the width: 1920x1080 gives 1024 by round(1080 * 0.5333) = 576.
  const auto size = orvik::capture::scaled_size(screen.width, screen.height,
                                                1024.0f / static_cast<float>(screen.width));
  return Frame{orvik::capture::resize_triangle(screen.rgba, screen.width, screen.height, size.width,
                                               size.height),
               size.width, size.height};
}

void png_orvik(benchmark::State& state, const Frame* f) {
  size_t bytes = 0;
  for (auto _ : state) {
    auto png = orvik::capture::encode_png(f->rgba, f->width, f->height);
    if (!png) state.SkipWithError("encode failed");
    bytes = png->size();
    benchmark::DoNotOptimize(png->data());
  }
  // Every iteration encodes the same frame, so the last size stands for all.
  state.counters["bytes"] = static_cast<double>(bytes);
  // Throughput counts the raw RGBA input bytes per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f->rgba.size()));
}

// libpng's simplified API with its defaults (zlib level 6, adaptive filters).
void png_libpng(benchmark::State& state, const Frame* f) {
  size_t bytes = 0;
  std::vector<uint8_t> out;
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(f->width);
    image.height = static_cast<png_uint_32>(f->height);
    image.format = PNG_FORMAT_RGBA;
    // Twice the raw size as capacity; the call writes the real encoded length back into size.
    png_alloc_size_t size = f->rgba.size() * 2;
    out.resize(size);
    // Arguments: no conversion to 8 bits, row stride 0 for packed rows, no colour map.
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, f->rgba.data(), 0, nullptr)) {
      state.SkipWithError("libpng failed");
    }
    bytes = size;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f->rgba.size()));
}

void jpeg_orvik(benchmark::State& state, const Frame* f) {
  size_t bytes = 0;
  for (auto _ : state) {
    auto jpeg = orvik::capture::encode_jpeg(f->rgba, f->width, f->height, 80);
    if (!jpeg) state.SkipWithError("encode failed");
    bytes = jpeg->size();
    benchmark::DoNotOptimize(jpeg->data());
  }
  // The JPEG benchmarks report only the size, with no throughput.
  state.counters["bytes"] = static_cast<double>(bytes);
}

// libjpeg-turbo with its defaults (4:2:0, standard Huffman tables, integer DCT), reading the
// RGBA frame directly through its extended colour spaces.
void jpeg_libjpeg_turbo(benchmark::State& state, const Frame* f) {
  size_t bytes = 0;
  for (auto _ : state) {
    // A new compressor each iteration, so setup and teardown are timed as they are inside each
    // encode_jpeg call.
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer and sets size; it is released with std::free after
    // jpeg_destroy_compress.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(f->width);
    c.image_height = static_cast<JDIMENSION>(f->height);
    c.input_components = 4;
    c.in_color_space = JCS_EXT_RGBA;
    // jpeg_set_defaults must follow in_color_space, because it derives the colour conversion from
    // it.
    jpeg_set_defaults(&c);
    // TRUE limits quantisation values to the baseline range.
    jpeg_set_quality(&c, 80, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      // libjpeg takes non-const row pointers; the input rows are only read.
      auto* row = const_cast<JSAMPLE*>(&f->rgba[c.next_scanline * f->width * 4]);
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    bytes = size;
    std::free(buffer);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Each frame's encoders run next to each other, so their ratio comes from one run.
  static const std::vector<std::pair<std::string, Frame>> screens = {
      {"desktop", desktop_like(1920, 1080)},
      {"xapps", load_screen("xapps")},
      {"xterms", load_screen("xterms")},
  };
  // Static storage, and all frames are added before any address is taken, so the Frame pointers
  // given to the benchmarks stay valid through the run.
  static std::vector<std::pair<std::string, Frame>> small;
  small.emplace_back("desktop", desktop_like(1024, 576));
  // Starts at 1: the synthetic desktop is drawn again at 1024x576 instead of being resized.
  for (size_t i = 1; i < screens.size(); ++i) {
    small.emplace_back(screens[i].first, vision_size(screens[i].second));
  }
  for (const auto& [name, frame] : screens) {
    benchmark::RegisterBenchmark(("Png/" + name + "/orvik").c_str(), png_orvik, &frame)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Png/" + name + "/libpng").c_str(), png_libpng, &frame)
        ->Unit(benchmark::kMillisecond);
  }
  // JPEG runs only on the reduced frames, while PNG runs on the full-size ones.
  for (const auto& [name, frame] : small) {
    benchmark::RegisterBenchmark(("Jpeg80/" + name + "/orvik").c_str(), jpeg_orvik, &frame)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Jpeg80/" + name + "/libjpeg-turbo").c_str(), jpeg_libjpeg_turbo,
                                 &frame)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
