#pragma once
// Runs a program as a child process and collects its exit status and both output streams,
// so the end-to-end tests can check them byte for byte.
#include <chrono>
#include <cstddef>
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
  // Standard input is the null device opened for writing only, so that every read fails.
  bool stdin_write_only = false;
  // Windows build only: standard input is a console on which this UTF-8 text has been typed
  // (a line feed as the Enter key, U+001A as Ctrl+Z); a child still running after 30 s is
  // ended (status 0xDEAD).
  std::optional<std::string> console_typing;
  // Native build only: a file to take the child's standard output instead of a pipe
  // (e.g. /dev/full to make every write fail).
  std::string stdout_file;
  // The child's working folder; empty keeps the test's own.
  std::string cwd;
  // Reads this many lines of standard output and then closes the pipe, as `| head -n N`
  // does (0 closes it before the child starts); `out` holds those lines.
  std::optional<size_t> stdout_lines;
};

// argv[0] is the program path. Arguments are UTF-8.
ChildResult run_child(const std::vector<std::string>& argv, const ChildOptions& options = {});

// Whether the process with this id is running (natively, a zombie is not).
bool process_alive(long pid);
// Waits up to `timeout` for the process to end; true when it has.
bool process_ends_within(long pid, std::chrono::milliseconds timeout);

// The path of the program under test, from --orvik=PATH.
const std::string& orvik_path();
void set_orvik_path(std::string path);

}  // namespace orvik::test
