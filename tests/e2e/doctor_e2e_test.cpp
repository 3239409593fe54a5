// `doctor` as a user runs it: natively against stand-in machines, and as orvik.exe under Wine
// with this machine's true values.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/support/child_process.hpp"

namespace orvik::test {
namespace {

const std::vector<std::string> kCredentials = {"ORVIK_VISION_API_KEY", "OPENAI_API_KEY",
                                               "NVIDIA_API_KEY", "ANTHROPIC_API_KEY"};

ChildResult doctor(std::map<std::string, std::optional<std::string>> env) {
  for (const std::string& name : kCredentials) env.emplace(name, std::nullopt);
  ChildOptions options;
  options.env = std::move(env);
  return run_child({orvik_path(), "doctor"}, options);
}

// Checks the layout line by line and that the summary and the status agree with the levels.
void expect_consistent_report(const ChildResult& r) {
  const std::regex report(
      "orvik doctor\n\n"
      "  windows build        (PASS  build \\d+|FAIL  build \\d+; Orvik requires 19041 \\(Windows "
      "10 2004\\) or newer)\n"
      "  interactive desktop  (PASS  console session \\d+|FAIL  no interactive session; UIA "
      "returns empty trees in a service context)\n"
      "  ui automation        (PASS  IUIAutomation created|FAIL  cannot create IUIAutomation: .+)\n"
      "  dpi awareness        (PASS  aware, display scale \\d+%|WARN  not DPI-aware, but display "
      "is at 100% so coordinates still line up|FAIL  NOT DPI-aware at \\d+% scaling; screen "
      "coordinates will be wrong)\n"
      "  monitors             PASS  -?\\d+ monitor\\(s\\), virtual desktop -?\\d+x-?\\d+\n"
      "  screen capture       (PASS  captured [1-9]\\d* bytes|FAIL  capture failed: .+|FAIL  "
      "capture returned an empty frame)\n"
      "  vision \\(optional\\)    (PASS  credential found in [A-Z_]+|WARN  no vision key set; "
      "describe-by-description falls back to the accessibility tree\\. Everything else works\\.)\n"
      "\n"
      "(All checks passed\\.|All required checks passed \\((\\d+) optional warning\\(s\\)\\)\\.|"
      "(\\d+) check\\(s\\) FAILED - Orvik will not work correctly here\\.)\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.out, m, report)) << r.out;
  size_t fails = 0;
  size_t warns = 0;
  for (size_t pos = 0; (pos = r.out.find("  FAIL  ", pos)) != std::string::npos; ++pos) ++fails;
  for (size_t pos = 0; (pos = r.out.find("  WARN  ", pos)) != std::string::npos; ++pos) ++warns;
  if (fails > 0) {
    EXPECT_EQ(m[9].str(), std::to_string(fails));
  } else if (warns > 0) {
    EXPECT_EQ(m[8].str(), std::to_string(warns));
  } else {
    EXPECT_EQ(m[7].str(), "All checks passed.");
  }
  EXPECT_EQ(r.status, fails > 0 ? 1 : 0);
  EXPECT_EQ(r.err, "");
}

TEST(DoctorEndToEnd, ReportIsConsistentAndNamesTheKeyNeverItsValue) {
  const ChildResult none = doctor({});
  expect_consistent_report(none);
  EXPECT_NE(none.out.find("  vision (optional)    WARN  no vision key set;"), std::string::npos);

  const ChildResult keyed = doctor({{"OPENAI_API_KEY", " \t"},
                                    {"NVIDIA_API_KEY", "nv-secret-value"},
                                    {"ANTHROPIC_API_KEY", "sk-ant-secret"}});
  expect_consistent_report(keyed);
  EXPECT_NE(keyed.out.find("  vision (optional)    PASS  credential found in NVIDIA_API_KEY\n"),
            std::string::npos)
      << keyed.out;
  EXPECT_EQ(keyed.out.find("secret"), std::string::npos);
}

#ifndef _WIN32
// Stand-in machines with known facts.
std::string fixture_file(const std::string& name, const std::string& json) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("orvik-doctor-" + name + "-" + std::to_string(::getpid()) + ".json");
  std::ofstream(path) << json;
  return path.string();
}

TEST(DoctorEndToEnd, StandInMachines) {
  const std::string good =
      fixture_file("good", R"({"screen": {"width": 4, "height": 2, "fill": [9, 9, 9]},
                  "machine": {"build": "19045", "monitors": [2, 3840, 1080]}})");
  ChildResult r = doctor({{"ORVIK_STANDIN_FIXTURE", good}, {"ORVIK_VISION_API_KEY", "k"}});
  expect_consistent_report(r);
  const std::regex all_pass(
      "orvik doctor\n\n"
      "  windows build        PASS  build 19045\n"
      "  interactive desktop  PASS  console session 1\n"
      "  ui automation        PASS  IUIAutomation created\n"
      "  dpi awareness        PASS  aware, display scale 100%\n"
      "  monitors             PASS  2 monitor\\(s\\), virtual desktop 3840x1080\n"
      "  screen capture       PASS  captured \\d+ bytes\n"
      "  vision \\(optional\\)    PASS  credential found in ORVIK_VISION_API_KEY\n"
      "\nAll checks passed\\.\n");
  EXPECT_TRUE(std::regex_match(r.out, all_pass)) << r.out;
  EXPECT_EQ(r.status, 0);

  const std::string service = fixture_file("service", R"({"screen": {"width": 4, "height": 2},
                     "machine": {"build": " +19040 ", "console_session": 4294967295,
                                 "dpi_aware": false, "dpi": 120, "monitors": [0, 0, 0]}})");
  r = doctor({{"ORVIK_STANDIN_FIXTURE", service}});
  expect_consistent_report(r);
  EXPECT_NE(r.out.find("  windows build        FAIL  build 19040; Orvik requires 19041 "
                       "(Windows 10 2004) or newer\n"
                       "  interactive desktop  FAIL  no interactive session; UIA returns empty "
                       "trees in a service context\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  dpi awareness        FAIL  NOT DPI-aware at 125% scaling; screen "
                       "coordinates will be wrong\n"
                       "  monitors             PASS  0 monitor(s), virtual desktop 0x0\n"),
            std::string::npos);
  EXPECT_TRUE(r.out.ends_with("\n\n3 check(s) FAILED - Orvik will not work correctly here.\n"));
  EXPECT_EQ(r.status, 1);

  const std::string unaware = fixture_file("unaware", R"({"screen": {"width": 4, "height": 2},
                     "machine": {"build": null, "dpi_aware": false, "dpi": null}})");
  r = doctor({{"ORVIK_STANDIN_FIXTURE", unaware}, {"ANTHROPIC_API_KEY", "x"}});
  expect_consistent_report(r);
  EXPECT_NE(r.out.find("  windows build        FAIL  build 0; "), std::string::npos);
  EXPECT_NE(r.out.find("  dpi awareness        WARN  not DPI-aware, but display is at 100% so "
                       "coordinates still line up\n"),
            std::string::npos);
  EXPECT_EQ(r.status, 1);

  const std::string warn_only = fixture_file("warn", R"({"screen": {"width": 4, "height": 2}})");
  r = doctor({{"ORVIK_STANDIN_FIXTURE", warn_only}});
  expect_consistent_report(r);
  EXPECT_TRUE(r.out.ends_with("\n\nAll required checks passed (1 optional warning(s)).\n"));
  EXPECT_EQ(r.status, 0);
  for (const std::string& f : {good, service, unaware, warn_only}) std::filesystem::remove(f);
}
#endif

}  // namespace
}  // namespace orvik::test
