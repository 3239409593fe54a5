// Region detection on a 1920x1080 frame that looks like a desktop (a gradient wallpaper,
// windows with title bars, buttons, edit boxes and lines of text-like marks) and on two real
// screenshots.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ground/cv_detect.hpp"
#include "tests/support/image_decode.hpp"

namespace {

// Both the synthetic frame and the screenshots must be exactly this size, because `detect` passes
// these constants as the frame's dimensions.
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

struct Canvas {
  // Starts all white and opaque, at four bytes a pixel: 1920 * 1080 * 4 = 8,294,400 bytes.
  std::vector<uint8_t> rgba = std::vector<uint8_t>(size_t{kWidth} * kHeight * 4, 255);

  // Clips at the right and bottom of the frame, so a window that is picked near the border is cut
  // off instead of being written past the buffer.
  void fill(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
    for (uint32_t y = y0; y < y0 + h && y < kHeight; ++y) {
      for (uint32_t x = x0; x < x0 + w && x < kWidth; ++x) {
        uint8_t* p = &rgba[(size_t{y} * kWidth + x) * 4];
        p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
      }
    }
  }
};

std::vector<uint8_t> desktop_frame() {
  Canvas c;
  for (uint32_t y = 0; y < kHeight; ++y) {
    // Shade runs from 40 on the top row to 40 + 1079 * 80 / 1080 = 119 on the bottom row. Blue, at
    // shade + 60, stays at or below 179, so no channel wraps.
    const auto shade = static_cast<uint8_t>(40 + y * 80 / kHeight);
    c.fill(0, y, kWidth, 1, shade / 2, shade, static_cast<uint8_t>(shade + 60));
  }
  // A fixed seed builds the same frame on every run, so box counts and timings compare across
  // runs.
  std::mt19937 rng(7);
  // Returns a value in [lo, hi), so hi must exceed lo.
  auto pick = [&](uint32_t lo, uint32_t hi) { return lo + rng() % (hi - lo); };
  for (int win = 0; win < 5; ++win) {
    const uint32_t wx = pick(0, 1300), wy = pick(0, 500), ww = pick(400, 620), wh = pick(300, 560);
    c.fill(wx, wy, ww, wh, 243, 243, 243);
    c.fill(wx, wy, ww, 30, 32, 32, 48);  // title bar
    // Lines of text-like marks are spaced 22 pixels apart and stop 60 pixels above the window
    // bottom, which leaves room for the buttons at wh - 44.
    for (uint32_t line = wy + 50; line + 14 < wy + wh - 60; line += 22) {
      for (uint32_t x = wx + 16; x + 8 < wx + ww - 16; x += pick(6, 12)) {
        // About four marks in five are drawn. Each is 2 to 5 pixels wide and 6 to 11 tall, dark on
        // light grey, so cells get dense edges.
        if (rng() % 5 != 0) c.fill(x, line, pick(2, 6), pick(6, 12), 20, 20, 20);
      }
    }
    for (int b = 0; b < 3; ++b) {  // buttons along the bottom
      // Buttons are right-aligned, 100 pixels apart and 88 wide. With ww at least 400, the third
      // button, at wx + ww - 300, stays inside its window.
      const uint32_t bx = wx + ww - 100 * (b + 1), by = wy + wh - 44;
      c.fill(bx, by, 88, 30, 0, 95, 184);
      c.fill(bx + 20, by + 11, 48, 8, 255, 255, 255);
    }
  }
  // The taskbar is drawn last, so it covers any window that reaches the bottom rows.
  c.fill(0, kHeight - 48, kWidth, 48, 28, 28, 36);  // taskbar
  // Fifteen icons, at x = 12, 60, ..., 684.
  for (uint32_t x = 12; x < 700; x += 48) c.fill(x, kHeight - 40, 32, 32, 180, 180, 190);
  return c.rgba;
}

// A real screenshot of small X applications (bench/data), 1920x1080.
std::vector<uint8_t> screenshot(const char* name) {
  // A missing file reads as an empty byte vector, which the size check below then rejects.
  std::ifstream file(std::string(ORVIK_BENCH_DATA_DIR) + "/" + name + ".png", std::ios::binary);
  const std::vector<uint8_t> png((std::istreambuf_iterator<char>(file)), {});
  orvik::test::Decoded d = orvik::test::decode_image(png);
  // A failed decode or a wrong size ends the program, because `detect` would otherwise read the
  // buffer as 1920x1080.
  if (d.width != static_cast<int>(kWidth) || d.height != static_cast<int>(kHeight)) {
    std::fprintf(stderr, "cannot read %s\n", name);
    std::exit(1);
  }
  return std::move(d.rgba);
}

void detect(benchmark::State& state, const std::vector<uint8_t>* frame) {
  const orvik::CvDetectConfig config;
  size_t boxes = 0;
  for (auto _ : state) {
    auto result = orvik::detect_regions(*frame, kWidth, kHeight, config);
    // Only the last iteration's count is kept and reported as the "boxes" counter.
    boxes = result.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["boxes"] = static_cast<double>(boxes);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The frames are built once, before any benchmark runs, so building and decoding them stay out
  // of the timings. They are static so the pointers handed to RegisterBenchmark stay valid.
  static const std::vector<uint8_t> desktop = desktop_frame();
  static const std::vector<uint8_t> xapps = screenshot("xapps");
  static const std::vector<uint8_t> xterms = screenshot("xterms");
  benchmark::RegisterBenchmark("DetectRegions1080p/desktop", detect, &desktop)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("DetectRegions1080p/xapps", detect, &xapps)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("DetectRegions1080p/xterms", detect, &xterms)
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
