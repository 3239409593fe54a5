/*
 * Tests candidate ordering, exit code text, and serve_mcp's choice and error messages against
 * ScriptedServe. ScriptedServe replays fixed answers and records every path it tests or starts.
 * The recorded lists show that the search stops at the first existing candidate and that nothing
 * is started when no candidate exists.
 */
#include "cli/serve.hpp"

#include <gtest/gtest.h>

#include <set>

#include "cli/json_text.hpp"

namespace orvik::cli {
namespace {

namespace fs = std::filesystem;

class ScriptedServe final : public ServeBackend {
 public:
  std::optional<fs::path> self;
  std::string path_var;
  std::set<fs::path> present;
  // Starts as exit code 0, so serve_mcp succeeds until a test sets another outcome.
  Result<uint32_t, std::string> outcome = uint32_t{0};
  std::vector<fs::path> tested;
  std::vector<fs::path> started;

  std::optional<fs::path> own_executable() override { return self; }
  std::string search_path() override { return path_var; }
  bool exists(const fs::path& p) override {
    tested.push_back(p);
    return present.count(p) > 0;
  }
  Result<uint32_t, std::string> run_and_wait(const fs::path& p) override {
    started.push_back(p);
    return outcome;
  }
};

TEST(Serve, CandidatesBesideTheProgramThenEachPathPiece) {
  // The two entries beside the program come first, then one per PATH piece; the empty middle piece
  // gives a bare file name.
  EXPECT_EQ(mcp_candidates(fs::path("/opt/o/orvik"), "/a;;/b"),
            (std::vector<fs::path>{"/opt/o/orvik-mcp.exe", "/opt/o/orvik-mcp", "/a/orvik-mcp.exe",
                                   "orvik-mcp.exe", "/b/orvik-mcp.exe"}));
  EXPECT_EQ(mcp_candidates(std::nullopt, ""), (std::vector<fs::path>{"orvik-mcp.exe"}));
  EXPECT_EQ(mcp_candidates(std::nullopt, "/a;"),
            (std::vector<fs::path>{"/a/orvik-mcp.exe", "orvik-mcp.exe"}));
  // A path without a parent is its own folder.
  EXPECT_EQ(mcp_candidates(fs::path("orvik"), "").front(), fs::path("orvik") / "orvik-mcp.exe");
}

TEST(Serve, ExitStatusText) {
  EXPECT_EQ(exit_status_text(3), "exit code: 3");
  EXPECT_EQ(exit_status_text(0x7fffffff), "exit code: 2147483647");
  EXPECT_EQ(exit_status_text(0xC000013A), "exit code: 0xc000013a");
  EXPECT_EQ(exit_status_text(0x80000000), "exit code: 0x80000000");
}

TEST(Serve, FirstExistingCandidateRunsAndItsCodeIsReported) {
  ScriptedServe b;
  b.self = fs::path("/bin/x/orvik");
  b.path_var = "/p1;/p2";
  // The second candidate beside the program exists, so it wins over the PATH one; only two
  // candidates are tested, so "/p1" is never checked.
  b.present = {"/bin/x/orvik-mcp", "/p1/orvik-mcp.exe"};
  EXPECT_TRUE(serve_mcp(b).ok());
  EXPECT_EQ(b.started, std::vector<fs::path>{"/bin/x/orvik-mcp"});
  EXPECT_EQ(b.tested.size(), 2u);  // later candidates are not tested

  // The same backend is reused with only the outcome changed; started keeps growing, which these
  // checks do not look at.
  b.outcome = uint32_t{3};
  EXPECT_EQ(serve_mcp(b).error(), "orvik-mcp exited with status exit code: 3");
  b.outcome = Err(std::string("Permission denied (os error 13)"));
  EXPECT_EQ(serve_mcp(b).error(), "orvik serve: failed to start " +
                                      path_text(fs::path("/bin/x") / "orvik-mcp") +
                                      ": Permission denied (os error 13)");

  ScriptedServe none;
  // With no own path and no file on PATH every candidate fails, so the not-found text with the
  // build command comes back.
  none.path_var = "/nowhere";
  EXPECT_EQ(serve_mcp(none).error(),
            "orvik-mcp not found adjacent to this binary or in PATH. Build it with: "
            "cmake --build build --config Release --target orvik-mcp");
  EXPECT_TRUE(none.started.empty());
}

}  // namespace
}  // namespace orvik::cli
