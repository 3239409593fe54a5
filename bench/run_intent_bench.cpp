// A 100-step intent as a whole process: `orvik run FILE` on the stand-in desktop, against
// `orvik --version` (start-up alone).
//   run_intent_bench --orvik=PATH
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "bench/process_bench.hpp"
#include "tests/support/child_process.hpp"

namespace {

using nlohmann::json;

using orvik::bench::run_process;

}  // namespace

// benchmark::Initialize has already removed the flags it recognises from argv. A later --orvik=
// replaces an earlier one, and without one the path stays empty.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string orvik;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.starts_with("--orvik=")) orvik = a.substr(8);
  }
  // The pid suffix gives each run its own directory for the fixture and intent files; the
  // directory is removed after the benchmarks.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("orvik-run-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "fixture.json") << json::parse(R"({
    "windows": [{"hwnd": 100, "title": "Bench", "pid": 1, "foreground": true,
                 "rect": [0, 0, 400, 300],
                 "elements": [{"name": "OK", "role": "button", "rect": [10, 10, 90, 40],
                               "patterns": ["invoke"]}]}]})")
                                             .dump();
  // A mix of the cheap steps: conditions, satisfied text waits and clicks.
  json steps = json::array();
  // i % 3 cycles the three ops, so the 100 steps are 34 wait_until, 33 wait_for_text and 33 click.
  for (int i = 0; i < 100; ++i) {
    switch (i % 3) {
      case 0: steps.push_back({{"op", "wait_until"}, {"condition", true}}); break;
      case 1: steps.push_back({{"op", "wait_for_text"}, {"text", "OK"}}); break;
      default: steps.push_back({{"op", "click"}, {"target", "OK"}}); break;
    }
  }
  std::ofstream(dir / "intent.json") << json({{"steps", steps}}).dump();

  orvik::test::ChildOptions options;
  // Both registrations get these options. ORVIK_STANDIN_FIXTURE points the child at the fixture
  // written above, whose single window holds the "OK" button that the steps name.
  options.env = {{"ORVIK_STANDIN_FIXTURE", (dir / "fixture.json").string()},
                 {"ORVIK_STANDIN_EFFECTS", std::nullopt}};
  // Real time in milliseconds, because the work runs in a child process whose CPU time this
  // process's CPU clock does not count.
  benchmark::RegisterBenchmark("process/orvik_version", run_process,
                               std::vector<std::string>{orvik, "--version"}, options)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(
      "process/run_100_steps", run_process,
      std::vector<std::string>{orvik, "run", (dir / "intent.json").string()}, options)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs only after all benchmarks finish, because every iteration reads these files again.
  std::filesystem::remove_all(dir);
  return 0;
}
