// The whole-screen PNG of a 1920x1080 stand-in screen (a wallpaper colour and a few windows
// of flat rectangles), through the capture entry point the screenshot command calls.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "core/capture/capture.hpp"
#include "core/standin/desktop.hpp"

namespace {

nlohmann::json stand_in_screen() {
  nlohmann::json rects = nlohmann::json::array();
  for (int i = 0; i < 6; ++i) {
    const int l = 60 + i * 280, t = 40 + i * 110;
    rects.push_back({{"rect", {l, t, l + 640, t + 420}}, {"rgba", {243, 243, 243, 255}}});
    rects.push_back({{"rect", {l, t, l + 640, t + 30}}, {"rgba", {32, 32, 48, 255}}});
    for (int line = 0; line < 12; ++line) {  // lines of "text"
      const int y = t + 50 + line * 26;
      rects.push_back({{"rect", {l + 16, y, l + 120 + (line * 97) % 480, y + 12}},
                       {"rgba", {20, 20, 20, 255}}});
    }
  }
  rects.push_back({{"rect", {0, 1032, 1920, 1080}}, {"rgba", {28, 28, 36, 255}}});
  return {
      {"screen", {{"width", 1920}, {"height", 1080}, {"fill", {0, 95, 184}}, {"rects", rects}}}};
}

void BM_CaptureScreenPng(benchmark::State& state) {
  orvik::standin::Desktop::instance().load(stand_in_screen());
  size_t bytes = 0;
  for (auto _ : state) {
    auto png = orvik::capture::capture_screen_png();
    if (!png) state.SkipWithError("capture failed");
    bytes = png->size();
    benchmark::DoNotOptimize(png->data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CaptureScreenPng)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
