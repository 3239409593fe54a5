#pragma once
// Runs a program as a child process and collects its exit status and both output streams,
// so the end-to-end tests can check them byte for byte.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvik::test {

struct ChildResult {
  int status = -1;
  std::string out;
  std::string err;
};

struct ChildOptions {
  // Variables to set (a value) or remove (nullopt) on top of the test's own environment.
  std::map<std::string, std::optional<std::string>> env;
  std::string stdin_text;
  // Native build only: a file to take the child's standard output instead of a pipe
  // (e.g. /dev/full to make every write fail).
  std::string stdout_file;
  // The child's working folder; empty keeps the test's own.
  std::string cwd;
};

// argv[0] is the program path. Arguments are UTF-8.
ChildResult run_child(const std::vector<std::string>& argv, const ChildOptions& options = {});

// The path of the program under test, from --orvik=PATH.
const std::string& orvik_path();
void set_orvik_path(std::string path);

}  // namespace orvik::test
