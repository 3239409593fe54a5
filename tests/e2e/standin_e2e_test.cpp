// The native orvik against stand-in desktops that a test got wrong: the run stops with the
// fatal status and names the file and the member.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/child_process.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace orvik::test {
namespace {

#ifndef _WIN32
TEST(StandinEndToEnd, AMalformedFixtureIsTheFatalStop) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::string path =
      (dir / ("orvik-standin-" + std::to_string(::getpid()) + ".json")).string();
  const std::pair<std::string, std::string> cases[] = {
      {R"({"windows": [{"hwnd": 1, "elements": [{"rect": [0, 0, 1]}]}]})",
       ": windows[0].elements[0].rect: expected an array of 4 integers"},
      {R"({"windows": [], "clipbaord": "x"})", ": clipbaord: unknown member"},
      {"[]", " is not a JSON object"},
  };
  for (const auto& [fixture, problem] : cases) {
    std::ofstream(path, std::ios::binary) << fixture;
    ChildOptions options;
    options.env = {{"ORVIK_STANDIN_FIXTURE", path}};
    const ChildResult r = run_child({orvik_path(), "doctor"}, options);
    EXPECT_EQ(r.status, 101) << fixture;
    EXPECT_EQ(r.out, "") << fixture;
    EXPECT_EQ(r.err, "orvik: fatal: stand-in fixture " + path + problem + "\n") << fixture;
  }
  std::filesystem::remove(path);
}
#endif

}  // namespace
}  // namespace orvik::test
