// The set-of-marks preparation of a 1920x1080 window on the stand-in desktop (UI Automation
// walk, region detector, capture, badges, JPEG) against the region detector alone.
#include <benchmark/benchmark.h>

#include "core/capture/capture.hpp"
#include "core/standin/desktop.hpp"
#include "ground/cv_detect.hpp"
#include "session/session.hpp"
#include "session/tiers.hpp"

namespace orvik {
namespace {

using nlohmann::json;

// Three elements, so the detector tops them up, on a screen of 24 painted controls.
void load_window() {
  // Lays out a 6-by-4 grid of 200x60 controls, spaced 300 apart across and 240 down. For example,
  // i = 7 sits at (340, 320). Each control has its own red level.
  json rects = json::array();
  for (int i = 0; i < 24; ++i) {
    const int x = 40 + (i % 6) * 300, y = 80 + (i / 6) * 240;
    rects.push_back({{"rect", {x, y, x + 200, y + 60}}, {"rgba", {30 + i * 8, 90, 200, 255}}});
  }
  json elements = json::array();
  // The three elements cover the first three painted controls of the top row; element 0 is {40,
  // 80, 240, 140}.
  for (int i = 0; i < 3; ++i) {
    elements.push_back({{"name", "Button " + std::to_string(i)},
                        {"role", "button"},
                        {"rect", {40 + i * 300, 80, 240 + i * 300, 140}}});
  }
  // Replaces the whole desktop with one 1920x1080 screen and a single foreground window, hwnd 1,
  // covering it.
  standin::Desktop::instance().load(
      {{"screen", {{"width", 1920}, {"height", 1080}, {"fill", {240, 240, 240}}, {"rects", rects}}},
       {"windows",
        {{{"hwnd", 1},
          {"title", "Bench"},
          {"foreground", true},
          {"rect", {0, 0, 1920, 1080}},
          {"elements", elements}}}}});
}

void BM_SetOfMarksPreparation(benchmark::State& state) {
  load_window();
  std::unique_ptr<uia::Automation> automation = std::move(uia::create_automation()).value();
  runtime::BlockingPool& pool = runtime::BlockingPool::instance();
  size_t boxes = 0;
  // The foreground handle 1 and the rectangle match the window that load_window loaded.
  for (auto _ : state) {
    SessionResult<std::optional<SomImage>> som =
        prepare_som(pool, *automation, windows::process_windows(), 1, {0, 0, 1920, 1080});
    if (!som || !*som) state.SkipWithError("no set-of-marks image");
    // The counter reports the box count of the last iteration.
    boxes = som ? (*som)->candidates.boxes.size() : 0;
    benchmark::DoNotOptimize(som);
  }
  state.counters["boxes"] = static_cast<double>(boxes);
}
// Real time is measured because the detector and the JPEG run on pool workers, not on the
// benchmark thread.
BENCHMARK(BM_SetOfMarksPreparation)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RegionDetectorAlone(benchmark::State& state) {
  load_window();
  // The capture is made once, before the loop, so only detection is timed. The config is the same
  // literal that som_candidates uses.
  const capture::Frame frame = std::move(capture::capture_region(Rect{0, 0, 1920, 1080})).value();
  const CvDetectConfig config{6, 2, 256, 64, 0.6f, 12.0f, 40};
  for (auto _ : state) {
    benchmark::DoNotOptimize(detect_regions(frame.rgba, 1920, 1080, config));
  }
}
BENCHMARK(BM_RegionDetectorAlone)->Unit(benchmark::kMillisecond);

// Session::ground of a name: answered by the locator cache (after one UI Automation hit has
// stored it), and by the UI Automation tier (the cache emptied before each call).
std::unique_ptr<Session> ground_session() {
  load_window();
  // An empty pointer means the session could not be created; each benchmark then skips.
  SessionResult<std::unique_ptr<Session>> created = Session::create();
  return created ? std::move(created).value() : nullptr;
}

void BM_GroundCacheHit(benchmark::State& state) {
  std::unique_ptr<Session> session = ground_session();
  // This first call is answered by the tree and fills the cache, so the loop's calls should come
  // from the cache.
  if (!session || !session->ground(GroundTarget::name("Button 1"), DispatchMode::InstantOnly)) {
    state.SkipWithError("no session");
    return;
  }
  for (auto _ : state) {
    SessionResult<GroundHit> hit =
        session->ground(GroundTarget::name("Button 1"), DispatchMode::InstantOnly);
    if (!hit || hit->source != GroundSource::Cache) state.SkipWithError("not a cache hit");
  }
}
BENCHMARK(BM_GroundCacheHit)->Unit(benchmark::kMicrosecond);

void BM_GroundUiaHit(benchmark::State& state) {
  std::unique_ptr<Session> session = ground_session();
  if (!session) {
    state.SkipWithError("no session");
    return;
  }
  for (auto _ : state) {
    // This is the key a name query for "Button 2" in window 1 uses, so each call misses the cache
    // and reaches the tree.
    session->locator_cache().invalidate({1, "*", "Button 2"});
    SessionResult<GroundHit> hit =
        session->ground(GroundTarget::name("Button 2"), DispatchMode::InstantOnly);
    if (!hit || hit->source != GroundSource::Uia) state.SkipWithError("not a tree hit");
  }
}
BENCHMARK(BM_GroundUiaHit)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvik

// Supplies main for all the benchmarks registered above.
BENCHMARK_MAIN();
