// Element search answered by the locator cache, against the cost of one element property
// read, on the stand-in desktop (native build). The cache step is one point lookup and one or
// two property reads, so a hit should cost little more than those reads.
#include <benchmark/benchmark.h>

#include "core/standin/desktop.hpp"
#include "session/session.hpp"

namespace orvik {
namespace {

// Never reports a desktop change and returns at once, so a find that misses runs through its
// attempts without waiting.
class NoChanges final : public ChangeWaiter {
 public:
  uint64_t generation() override { return 0; }
  std::optional<uint64_t> wait_for_change(uint64_t, std::chrono::milliseconds) override {
    return std::nullopt;
  }
};

// A foreground window with `count` buttons, "OK" last.
void load_desktop(int count) {
  // Each button gets a 9-by-9 rectangle, ten pixels right of the one before: with count 500, "OK"
  // is the 500th, at {4990, 0, 4999, 9}.
  nlohmann::json elements = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    const bool last = i + 1 == count;
    elements.push_back({{"name", last ? "OK" : "Button " + std::to_string(i)},
                        {"role", "button"},
                        {"rect", {i * 10, 0, i * 10 + 9, 9}},
                        {"patterns", {"invoke"}}});
  }
  // The one window, hwnd 100, is the foreground, so find() searches it and keys its cache entry by
  // it.
  standin::Desktop::instance().load(
      {{"windows",
        {{{"hwnd", 100}, {"title", "Bench"}, {"foreground", true}, {"elements", elements}}}}});
}

struct BenchSession {
  // The session receives windows, sender, fallback and changes, which are declared before it so
  // they are built first; the stop check always answers false and no field extractor is given.
  BenchSession()
      : windows(windows::system_window_backend(), system_clock(), [] { return true; }),
        sender(input::system_input_backend(), {[] { return false; }, [] { return true; }}),
        fallback{sender, [] { return true; }},
        session(SessionPlatform{
                    .window_backend = windows::system_window_backend(),
                    .windows = windows,
                    .input = sender,
                    .fallback = fallback,
                    .processes = process::system_process_backend(),
                    .clipboard = clipboard::system_clipboard_backend(),
                    .capture = system_screen_capture(),
                    .changes = changes,
                    .clock = system_clock(),
                    .pool = []() -> runtime::BlockingPool& {
                      return runtime::BlockingPool::instance();
                    },
                    .is_stopped = [] { return false; },
                    .extract_fields = {},
                },
                std::move(uia::create_automation()).value()) {}

  windows::WindowManager windows;
  input::InputSender sender;
  uia::FallbackInput fallback;
  NoChanges changes;
  Session session;
};

// The untimed first find stores the locator, so every timed find is answered from the cache; if
// that find fails the benchmark is skipped.
void BM_FindCacheHit(benchmark::State& state) {
  load_desktop(static_cast<int>(state.range(0)));
  BenchSession bench;
  const By by = By::name("ok");
  if (!bench.session.find(by).ok()) state.SkipWithError("not found");
  for (auto _ : state) {
    SessionResult<uia::ElementPtr> found = bench.session.find(by);
    benchmark::DoNotOptimize(found);
  }
}
// The two sizes show whether a cache hit stays flat while the window grows.
BENCHMARK(BM_FindCacheHit)->Arg(10)->Arg(500);

void BM_FindTreeSearch(benchmark::State& state) {
  load_desktop(static_cast<int>(state.range(0)));
  BenchSession bench;
  const By by = By::name("ok");
  const std::optional<LocatorKey> key = find_query_key(by, bench.session.foreground_window());
  for (auto _ : state) {
    // Dropping the entry before each find forces the tree search; the key is the same one find()
    // derives from the foreground window.
    bench.session.locator_cache().invalidate(*key);
    SessionResult<uia::ElementPtr> found = bench.session.find(by);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_FindTreeSearch)->Arg(10)->Arg(500);

void BM_ElementNameRead(benchmark::State& state) {
  load_desktop(10);
  BenchSession bench;
  SessionResult<uia::ElementPtr> found = bench.session.find(By::name("ok"));
  if (!found.ok()) state.SkipWithError("not found");
  const uia::Element& element = **found;
  // The single property read that the cache hit is measured against.
  for (auto _ : state) benchmark::DoNotOptimize(uia::element_name(element));
}
BENCHMARK(BM_ElementNameRead);

}  // namespace
}  // namespace orvik

BENCHMARK_MAIN();
