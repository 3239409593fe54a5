// The built program, run as a child process: exit statuses, streams and texts byte for byte.
// The same cases run natively and, for orvik.exe, under Wine.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/child_process.hpp"

namespace orvik::test {
namespace {

std::string golden(const std::string& name) {
  std::ifstream in(std::string(ORVIK_TEST_DATA_DIR) + "/cli/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

ChildResult orvik(std::vector<std::string> args, const ChildOptions& options = {}) {
  args.insert(args.begin(), orvik_path());
  return run_child(args, options);
}

void expect_no_carriage_return(const ChildResult& r) {
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  EXPECT_EQ(r.err.find('\r'), std::string::npos);
}

TEST(CliEndToEnd, HelpAndVersion) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{}, 2, "", golden("help_short.txt")},
      {{"-h"}, 0, golden("help_short.txt"), ""},
      {{"--help"}, 0, golden("help_long.txt"), ""},
      {{"help"}, 0, golden("help_long.txt"), ""},
      {{"--version"}, 0, "orvik 0.3.0\n", ""},
      {{"-V"}, 0, "orvik 0.3.0\n", ""},
      {{"help", "click"}, 0, golden("help_click.txt"), ""},
      {{"hotkey", "--help"}, 0, golden("help_hotkey.txt"), ""},
  };
  for (const Case& c : cases) {
    const ChildResult r = orvik(c.args);
    EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
    expect_no_carriage_return(r);
  }
}

TEST(CliEndToEnd, UsageErrorsExitTwoWithStderrOnly) {
  const std::vector<std::vector<std::string>> cases = {
      {"type", "--name", "a"},
      {"click-at", "-100", "200"},
      {"click-at", "2147483648", "0"},
      {"--timeout-ms", "-5", "list-windows"},
      {"screenshot", "--out", ""},
      {"click", "--name", "a", "--name", "b"},
      {"--verbose"},
      {"snapshot", "--foreground", "false"},
      {"list-win"},
      {"set-clipboard", "\xed\xa0\x80"},  // an unpaired surrogate (WTF-8 on the way in)
  };
  for (const auto& args : cases) {
    const ChildResult r = orvik(args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args) << r.err;
    EXPECT_EQ(r.out, "") << testing::PrintToString(args);
    EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n\nFor more information, try '--help'.\n")) << r.err;
    expect_no_carriage_return(r);
  }
  EXPECT_EQ(orvik({"type", "--name", "a"}).err, golden("error_type_missing_text.txt"));
}

// A full device, or a pipe that nobody reads any more (`orvik --version | true`): the fatal
// stop with its message, never a silent end by SIGPIPE.
TEST(CliEndToEnd, UnwritableStdoutIsAFatalStop) {
  std::vector<ChildOptions> outputs(1);
  outputs[0].stdout_lines = 0;
#ifndef _WIN32
  outputs.emplace_back().stdout_file = "/dev/full";
#endif
  for (const ChildOptions& options : outputs) {
    const ChildResult r = orvik({"--version"}, options);
    EXPECT_EQ(r.status, 101) << options.stdout_file;
    EXPECT_EQ(r.err, "orvik: fatal: failed printing to stdout\n") << options.stdout_file;
  }
}

}  // namespace
}  // namespace orvik::test
