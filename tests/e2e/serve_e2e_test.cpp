// `serve` hands the console to the MCP server executable: our own stand-in of it, found on
// PATH, with its exit code reported but never passed on. Runs natively and under Wine.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/standin_cli.hpp"

namespace orvik::test {
namespace {

namespace fs = std::filesystem;

ChildResult serve_with_path(const std::string& path_var, const std::string& exit_code,
                            const std::string& stdin_text = "") {
  ChildOptions options;
  options.env = {{"PATH", path_var},
                 {"ORVIK_FAKE_MCP_EXIT", exit_code},
                 {"NVIDIA_API_KEY", std::nullopt},
                 {"ANTHROPIC_API_KEY", std::nullopt}};
  options.stdin_text = stdin_text;
  return run_child({orvik_path(), "serve"}, options);
}

fs::path dir_with_mcp() {
  const fs::path dir = fresh_dir("mcp");
  fs::copy_file(ORVIK_FAKE_MCP_EXE, dir / "orvik-mcp.exe");
  return dir;
}

TEST(ServeEndToEnd, RunsTheServerOnInheritedStreamsWithoutASession) {
  const fs::path dir = dir_with_mcp();
  const ChildResult r = serve_with_path(dir.string(), "0", "{\"jsonrpc\":\"2.0\"}\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "mcp:{\"jsonrpc\":\"2.0\"}\n");
  EXPECT_EQ(r.err, "");  // no credential line: no session was built
}

TEST(ServeEndToEnd, NonZeroExitIsReportedNotPassedOn) {
  const fs::path dir = dir_with_mcp();
  const ChildResult r = serve_with_path(dir.string(), "3");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "mcp:");
  EXPECT_EQ(r.err, "orvik: orvik-mcp exited with status exit code: 3\n");
}

#ifndef _WIN32
// orvik ignores SIGPIPE, but the server starts with it at its default action, as from a shell:
// writing to an output nobody reads ends it (128 + 13).
TEST(ServeEndToEnd, TheServerStartsWithSigpipeAtItsDefaultAction) {
  const fs::path dir = dir_with_mcp();
  ChildOptions options;
  options.env = {{"PATH", dir.string()}, {"ORVIK_FAKE_MCP_EXIT", "0"}};
  options.stdout_lines = 0;
  const ChildResult r = run_child({orvik_path(), "serve"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "orvik: orvik-mcp exited with status exit code: 141\n");
}
#endif

TEST(ServeEndToEnd, NotFoundAndNotStartable) {
  const ChildResult missing = serve_with_path(fresh_dir("empty").string(), "0");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            "orvik: orvik-mcp not found adjacent to this binary or in PATH. Build it with: "
            "cmake --build build --config Release --target orvik-mcp\n");

  // A folder of that name ends the search, and cannot be started; later PATH entries are
  // not tried.
  const fs::path folder = fresh_dir("folder");
  fs::create_directory(folder / "orvik-mcp.exe");
  const fs::path good = dir_with_mcp();
  const ChildResult r = serve_with_path(folder.string() + ";" + good.string(), "0");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const std::string prefix =
      "orvik: orvik serve: failed to start " + (folder / "orvik-mcp.exe").string() + ": ";
  EXPECT_TRUE(r.err.starts_with(prefix)) << r.err;
  EXPECT_TRUE(r.err.ends_with(")\n")) << r.err;
}

}  // namespace
}  // namespace orvik::test
