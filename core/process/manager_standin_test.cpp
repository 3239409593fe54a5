#include <gtest/gtest.h>

#include "core/process/manager.hpp"
#include "core/standin/desktop.hpp"

namespace orvik::process {
namespace {

using nlohmann::json;

json fixture(json app_paths) {
  return {{"programs",
           {"C:\\Windows\\notepad.exe", "C:\\Program.exe", "C:\\Program Files\\Example\\app.exe",
            "C:\\Tools\\Tool.EXE", "C:\\Tools\\hklm.exe", "C:\\Apps\\plain.exe"}},
          {"search_path", {"C:\\Windows"}},
          {"app_paths", std::move(app_paths)}};
}

// The program each launch started, or the error text.
std::string started(std::string_view exe) {
  const CoreResult<uint32_t> pid = launch(exe);
  if (!pid) return pid.error().message();
  const json effect = standin::Desktop::instance().effects().back();
  // The recorded pid must equal the one launch returned, tying the effect to this call.
  EXPECT_EQ(effect["pid"], *pid);
  return effect["command_line"].get<std::string>() + " -> " + effect["program"].get<std::string>();
}

TEST(Launch, ResolutionOrder) {
  standin::Desktop::instance().load(
      fixture({{"current_user",
                {{"spaced.exe", "C:\\Program Files\\Example\\app.exe"},
                 {"quoted.exe", "\"C:\\Program Files\\Example\\app.exe\""},
                 {"Tool.EXE", "C:\\Tools\\Tool.EXE"},
                 {"blank.exe", " \t "},
                 {"hklm.exe", ""}}},
               {"local_machine",
                {{"hklm.exe", "  C:\\Tools\\hklm.exe\n"}, {"blank.exe", "C:\\Tools\\hklm.exe"}}}}));
  // Only bare names reach App Paths: the notepad cases resolve on the search path, and the slashed
  // misses never consult the registry.
  const std::pair<const char*, const char*> cases[] = {
      {"notepad", "notepad -> C:\\Windows\\notepad.exe"},  // on the search path: no registry
      {"notepad C:\\a file.txt", "notepad C:\\a file.txt -> C:\\Windows\\notepad.exe"},
      {"spaced", "\"C:\\Program Files\\Example\\app.exe\" -> C:\\Program Files\\Example\\app.exe"},
      {"quoted", "\"C:\\Program Files\\Example\\app.exe\" -> C:\\Program Files\\Example\\app.exe"},
      {"Tool.EXE", "C:\\Tools\\Tool.EXE -> C:\\Tools\\Tool.EXE"},  // no second extension
      {"tool", "C:\\Tools\\Tool.EXE -> C:\\Tools\\Tool.EXE"},      // registry names ignore case
      {"hklm", "C:\\Tools\\hklm.exe -> C:\\Tools\\hklm.exe"},      // empty user entry: machine's
      {"blank", "C:\\Tools\\hklm.exe -> C:\\Tools\\hklm.exe"},     // white space counts as none
      {"missing", "Win32 error 0x80070002 in CreateProcessW"},
      {"C:\\missing\\spaced", "Win32 error 0x80070002 in CreateProcessW"},  // paths: no lookup
      {"tools/spaced", "Win32 error 0x80070002 in CreateProcessW"},
      {"spaced --flag",
       "Win32 error 0x80070002 in CreateProcessW"},  // looked up as "spaced --flag.exe"
      {"", "Win32 error 0x80070002 in CreateProcessW"},
  };
  // Streaming exe names the failing case.
  for (const auto& [exe, result] : cases) EXPECT_EQ(started(exe), result) << exe;
}

TEST(Launch, PathWithSpacesRunsTheNamedProgramNotAShorterPrefix) {
  standin::Desktop::instance().load(fixture(json()));
  // A prefix is quoted only when it is itself an existing file, so C:\Program args stays unquoted
  // and the shortest-prefix rule picks C:\Program.exe.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Program Files\\Example\\app.exe",
       "\"C:\\Program Files\\Example\\app.exe\" -> C:\\Program Files\\Example\\app.exe"},
      {"C:\\Program Files\\Example\\app.exe --x \"y z\"",
       "\"C:\\Program Files\\Example\\app.exe\" --x \"y z\" -> C:\\Program "
       "Files\\Example\\app.exe"},
      {"\"C:\\Program Files\\Example\\app.exe\"",
       "\"C:\\Program Files\\Example\\app.exe\" -> C:\\Program Files\\Example\\app.exe"},
      {"C:\\Program args", "C:\\Program args -> C:\\Program.exe"},  // what was asked for
  };
  for (const auto& [exe, result] : cases) EXPECT_EQ(started(exe), result) << exe;
}

TEST(Launch, SpawnPassesTheCommandLineUnchanged) {
  standin::Desktop::instance().load(fixture(json()));
  // spawn_command_line does no quoting, so the shortest-prefix rule picks C:\Program.exe from the
  // same path that launch sends to app.exe.
  ASSERT_TRUE(spawn_command_line("C:\\Program Files\\Example\\app.exe"));
  EXPECT_EQ(standin::Desktop::instance().effects().back()["program"], "C:\\Program.exe");
}

}  // namespace
}  // namespace orvik::process
