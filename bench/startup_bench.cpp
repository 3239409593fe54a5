// Process start-up: `orvik --version` against a minimal console program built the same way.
//   startup_bench --orvik=PATH --baseline=PATH [--launcher=wine]
// Under Wine, compare with both tests/minimal_console.exe and tests/minimal_console_dpi.exe
// (the same plus the DPI call that orvik makes before parsing). Natively it also times a whole
// `click --name OK` on the stand-in desktop (session, search, Invoke, output).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/process_bench.hpp"
#include "tests/support/child_process.hpp"

namespace {

std::vector<std::string> command(const std::string& launcher, const std::string& program,
                                 std::vector<std::string> args) {
  std::vector<std::string> argv;
  if (!launcher.empty()) argv.push_back(launcher);
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

using orvik::bench::run_process;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string orvik, baseline, launcher;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.starts_with("--orvik=")) orvik = a.substr(8);
    if (a.starts_with("--baseline=")) baseline = a.substr(11);
    if (a.starts_with("--launcher=")) launcher = a.substr(11);
  }
  if (launcher.starts_with("/") == false && !launcher.empty()) launcher = "/usr/bin/" + launcher;
  benchmark::RegisterBenchmark("startup/minimal_console", run_process,
                               command(launcher, baseline, {}), orvik::test::ChildOptions{})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("startup/orvik_version", run_process,
                               command(launcher, orvik, {"--version"}), orvik::test::ChildOptions{})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  if (launcher.empty()) {
    const std::filesystem::path fixture =
        std::filesystem::temp_directory_path() / "orvik-startup-bench-fixture.json";
    std::ofstream(fixture) << R"({"windows": [{"hwnd": 100, "title": "Bench", "pid": 42,
        "foreground": true, "rect": [0, 0, 400, 300], "elements": [{"name": "OK",
        "role": "button", "rect": [10, 10, 110, 40], "patterns": ["invoke"]}]}]})";
    orvik::test::ChildOptions options;
    options.env = {{"ORVIK_STANDIN_FIXTURE", fixture.string()}};
    benchmark::RegisterBenchmark("startup/orvik_click_standin", run_process,
                                 command(launcher, orvik, {"click", "--name", "OK"}), options)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
