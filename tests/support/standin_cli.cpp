#include "tests/support/standin_cli.hpp"

#include <atomic>
#include <fstream>
#include <sstream>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace orvik::test {

const char* const kNoVisionKeyLine =
    "[orvik-session] WARNING: no vision API key configured; orvik_locate_by_description / "
    "orvik_click_by_description / orvik_type_by_description will fail. Set NVIDIA_API_KEY or "
    "ANTHROPIC_API_KEY.\n";

// Scans in recorded order; an effect with no "kind" member compares as an empty string and so
// matches only kind "".
std::vector<nlohmann::json> StandinRun::effects_of(const std::string& kind) const {
  std::vector<nlohmann::json> found;
  for (const nlohmann::json& e : effects) {
    if (e.value("kind", std::string()) == kind) found.push_back(e);
  }
  return found;
}

// Names join the process id (POSIX) or a fixed "w" (Windows), a process-wide counter and the
// label: "orvik-test-1234-0-run", then "orvik-test-1234-1-run"; remove_all clears whatever an
// earlier process with the same id left there.
std::filesystem::path fresh_dir(const std::string& label) {
  // Atomic, so tests calling from several threads still get distinct numbers.
  static std::atomic<int> counter{0};
#ifdef _WIN32
  const std::string pid = "w";
#else
  const std::string pid = std::to_string(::getpid());
#endif
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("orvik-test-" + pid + "-" + std::to_string(counter++) + "-" + label);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

StandinRun run_standin(const nlohmann::json& fixture, const std::vector<std::string>& args,
                       const StandinOptions& options) {
  const std::filesystem::path dir = fresh_dir("run");
  const std::filesystem::path fixture_file = dir / "fixture.json";
  const std::filesystem::path effects_file = dir / "effects.jsonl";
  // The temporary stream is flushed and closed at the end of this statement, before the child can
  // read the file.
  std::ofstream(fixture_file, std::ios::binary) << fixture.dump();

  ChildOptions child;
  child.env = {{"ORVIK_STANDIN_FIXTURE", fixture_file.string()},
               {"ORVIK_STANDIN_EFFECTS", effects_file.string()},
               {"NVIDIA_API_KEY", std::nullopt},
               {"ANTHROPIC_API_KEY", std::nullopt},
               {"ORVIK_VISION_PROVIDER", std::nullopt},
               {"ORVIK_FOCUS_POLICY", std::nullopt},
               {"ORVIK_STANDIN_STATE", std::nullopt},
               {"NO_COLOR", "1"}};
  // Later assignments replace entries by name: state_file overrides the default, and options.env
  // is applied after it, so an explicit env entry for the same variable wins.
  if (!options.state_file.empty()) child.env["ORVIK_STANDIN_STATE"] = options.state_file;
  for (const auto& [name, value] : options.env) child.env[name] = value;
  child.stdin_text = options.stdin_text;
  child.stdin_write_only = options.stdin_write_only;
  child.console_typing = options.console_typing;
  child.stdout_file = options.stdout_file;
  // A relative orvik_path would then resolve against this folder, hence the absolute path below.
  child.cwd = options.cwd.empty() ? dir.string() : options.cwd;

  // Absolute: the child starts in its own folder.
  std::vector<std::string> argv = {std::filesystem::absolute(orvik_path()).string()};
  // The caller's arguments follow the program path unchanged.
  argv.insert(argv.end(), args.begin(), args.end());
  const ChildResult r = run_child(argv, child);

  // Effects start empty and are filled from the file below.
  StandinRun run{r.status, r.out, r.err, {}};
  // If the run recorded nothing and never created the file, the stream fails to open and no
  // effects are added; blank lines are skipped, and a line that is not JSON makes parse throw out
  // of run_standin.
  std::ifstream effects(effects_file, std::ios::binary);
  for (std::string line; std::getline(effects, line);) {
    if (!line.empty()) run.effects.push_back(nlohmann::json::parse(line));
  }
  return run;
}

}  // namespace orvik::test
