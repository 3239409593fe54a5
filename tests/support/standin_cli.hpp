#pragma once
// Runs the native orvik against a stand-in desktop: writes the fixture to a file named by
// ORVIK_STANDIN_FIXTURE, collects the effects the run recorded (ORVIK_STANDIN_EFFECTS, one
// JSON object per line) and returns them with the exit status and both streams.
//
//   StandinRun r = run_standin({{"clipboard", "hi"}}, {"get-clipboard"});
//   EXPECT_EQ(r.out, "\"hi\"\n");
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"

namespace orvik::test {

struct StandinRun {
  int status = -1;
  std::string out;
  std::string err;
  std::vector<nlohmann::json> effects;
  // The effects of one kind ("launch", "key", ...), in order.
  std::vector<nlohmann::json> effects_of(const std::string& kind) const;
};

struct StandinOptions {
  // Extra variables on top of the defaults (no vision keys, default focus policy).
  std::map<std::string, std::optional<std::string>> env;
  std::string stdin_text;
  bool stdin_write_only = false;              // see ChildOptions
  std::optional<std::string> console_typing;  // see ChildOptions
  // The child's working folder; empty uses a fresh folder of the run (see work_dir).
  std::string cwd;
  std::string stdout_file;
  // A file that carries the desktop from one run to the next (ORVIK_STANDIN_STATE): the
  // first run starts from the fixture, later runs from what the earlier ones left.
  std::string state_file;
};

// A fresh empty folder for one test, removed by nobody (it lives under the system's temp).
std::filesystem::path fresh_dir(const std::string& label);

// The native orvik (orvik_path()) with the arguments after the program name.
StandinRun run_standin(const nlohmann::json& fixture, const std::vector<std::string>& args,
                       const StandinOptions& options = {});

// The credential line a run writes when neither vision key is set.
extern const char* const kNoVisionKeyLine;

}  // namespace orvik::test
