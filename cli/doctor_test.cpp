/*
 * Tests the portable half of the doctor with made-up inputs: build-number parsing, display-scale
 * rounding, credential lookup order, judging of every check level and detail, and the report
 * layout with its three summaries. Facts start from good_machine, where all seven checks pass, and
 * each case changes one or two fields. Credential lookup is driven through an in-memory map
 * instead of the environment.
 */
#include "cli/doctor.hpp"

#include <gtest/gtest.h>

#include <map>

namespace orvik::doctor {
namespace {

TEST(Doctor, BuildNumberParsing) {
  // Each pair is an input buffer and the expected build. Every malformed form must yield 0,
  // including overflow past 4294967295, any sign other than one leading plus, inner spaces,
  // letters and unpaired surrogates.
  const std::vector<std::pair<std::u16string, uint32_t>> cases = {
      {u"19041", 19041},
      {std::u16string(u"19045\0garbage", 13), 19045},  // up to the first NUL
      {u" \t19041\u3000", 19041},                      // Unicode white space trimmed
      {u"+19041", 19041},
      {u"019041", 19041},
      {u"4294967295", 4294967295u},
      {u"4294967296", 0},
      {u"-19041", 0},
      {u"++19041", 0},
      {u"+", 0},
      {u"", 0},
      {u"1904l", 0},
      {u"19 041", 0},
      {std::u16string(1, char16_t(0xD800)) + u"1", 0},  // unpaired surrogate
  };
  for (const auto& [text, build] : cases) {
    // The message narrows each UTF-16 unit to char only so that a failing case can be told apart.
    EXPECT_EQ(parse_build_number(text), build) << std::string(text.begin(), text.end());
  }
}

TEST(Doctor, DisplayScaleRoundsHalfAwayFromZeroAndSaturates) {
  // Pairs of dpi and expected scale: 97 gives 101.04, rounded to 101; 72 gives 75; zero or
  // negative dpi gives 0. The last case expects the float result 2236962304 rather than the exact
  // 2236962132, because 32-bit float cannot hold that value.
  const std::vector<std::pair<int32_t, uint32_t>> cases = {
      {96, 100}, {120, 125}, {144, 150},
      {97, 101}, {192, 200}, {0, 0},
      {-96, 0},  {72, 75},   {2147483647, 2236962304u}};  // 32-bit float arithmetic
  for (const auto& [dpi, scale] : cases) EXPECT_EQ(display_scale(dpi), scale) << dpi;
}

TEST(Doctor, FirstNonBlankCredentialInFixedOrder) {
  // with builds a lookup over its own copy of the given map, so each expectation shows which name
  // first_credential picks from a chosen set of variables.
  const auto with = [](std::map<std::string, std::string> vars) {
    return first_credential([&](const char* name) -> std::optional<std::string> {
      const auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    });
  };
  EXPECT_EQ(with({}), std::nullopt);
  // The variables are listed out of order to show that the fixed lookup order, not the map's
  // order, decides the winner.
  EXPECT_EQ(with({{"ANTHROPIC_API_KEY", "a"}, {"NVIDIA_API_KEY", "n"}, {"OPENAI_API_KEY", "o"}}),
            "OPENAI_API_KEY");
  EXPECT_EQ(with({{"ANTHROPIC_API_KEY", "a"}, {"ORVIK_VISION_API_KEY", "v"}}),
            "ORVIK_VISION_API_KEY");
  // The result is the variable name, so the value never appears in it.
  EXPECT_EQ(with({{"ANTHROPIC_API_KEY", "sk-secret"}}), "ANTHROPIC_API_KEY");
}

// Facts under which all seven checks pass; each case below starts from a fresh copy.
MachineFacts good_machine() {
  MachineFacts f;
  f.build = 19045;
  f.console_session = 1;
  f.dpi_aware = true;
  f.dpi = 96;
  f.monitors = {1, 1920, 1080};
  f.capture_bytes = 4242;
  f.credential = "NVIDIA_API_KEY";
  return f;
}

TEST(Doctor, JudgingGivesFixedNamesLevelsAndDetails) {
  const std::vector<DoctorCheck> good = judge_checks(good_machine());
  // ASSERT rather than EXPECT, so the indexed loop below never reads past a shorter list.
  ASSERT_EQ(good.size(), 7u);
  const std::vector<std::pair<std::string_view, std::string>> expected = {
      {"windows build", "build 19045"},
      {"interactive desktop", "console session 1"},
      {"ui automation", "IUIAutomation created"},
      {"dpi awareness", "aware, display scale 100%"},
      {"monitors", "1 monitor(s), virtual desktop 1920x1080"},
      {"screen capture", "captured 4242 bytes"},
      {"vision (optional)", "credential found in NVIDIA_API_KEY"},
  };
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(good[i].name, expected[i].first);
    EXPECT_EQ(good[i].level, CheckLevel::Pass) << i;
    EXPECT_EQ(good[i].detail, expected[i].second);
  }

  // Each case mutates one fresh good machine, then checks the level and detail of the check at
  // index, which follows the fixed order of judge_checks.
  struct Case {
    void (*change)(MachineFacts&);
    size_t index;
    CheckLevel level;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {[](MachineFacts& f) { f.build = 19040; }, 0, CheckLevel::Fail,
       "build 19040; Orvik requires 19041 (Windows 10 2004) or newer"},
      {[](MachineFacts& f) { f.build = 0; }, 0, CheckLevel::Fail,
       "build 0; Orvik requires 19041 (Windows 10 2004) or newer"},
      {[](MachineFacts& f) { f.build = 19041; }, 0, CheckLevel::Pass, "build 19041"},
      {[](MachineFacts& f) { f.console_session = 0xFFFFFFFF; }, 1, CheckLevel::Fail,
       "no interactive session; UIA returns empty trees in a service context"},
      {[](MachineFacts& f) { f.console_session = 0xFFFFFFFE; }, 1, CheckLevel::Pass,
       "console session 4294967294"},
      {[](MachineFacts& f) { f.automation_error = "CoInitializeEx(MTA) failed: x"; }, 2,
       CheckLevel::Fail, "cannot create IUIAutomation: CoInitializeEx(MTA) failed: x"},
      {[](MachineFacts& f) { f.dpi = 144; }, 3, CheckLevel::Pass, "aware, display scale 150%"},
      {[](MachineFacts& f) { f.dpi_aware = false; }, 3, CheckLevel::Warn,
       "not DPI-aware, but display is at 100% so coordinates still line up"},
      {[](MachineFacts& f) { f.dpi_aware = false, f.dpi = 120; }, 3, CheckLevel::Fail,
       "NOT DPI-aware at 125% scaling; screen coordinates will be wrong"},
      {[](MachineFacts& f) {
         // Monitor metrics are printed without judging, so a zero count and a negative width still
         // pass.
         f.monitors = {0, -1, 0};
       },
       4, CheckLevel::Pass, "0 monitor(s), virtual desktop -1x0"},
      {[](MachineFacts& f) { f.capture_error = "STA worker panicked: x"; }, 5, CheckLevel::Fail,
       "capture failed: STA worker panicked: x"},
      {[](MachineFacts& f) { f.capture_bytes = 0; }, 5, CheckLevel::Fail,
       "capture returned an empty frame"},
      {[](MachineFacts& f) { f.credential.reset(); }, 6, CheckLevel::Warn,
       "no vision key set; describe-by-description falls back to the accessibility tree. "
       "Everything else works."},
  };
  for (const Case& c : cases) {
    MachineFacts f = good_machine();
    c.change(f);
    const DoctorCheck check = judge_checks(f).at(c.index);
    EXPECT_EQ(check.level, c.level) << c.detail;
    EXPECT_EQ(check.detail, c.detail);
  }
}

TEST(Doctor, ReportLayoutAndItsThreeSummaries) {
  MachineFacts f = good_machine();
  EXPECT_EQ(doctor_report(judge_checks(f)),
            "orvik doctor\n"
            "\n"
            "  windows build        PASS  build 19045\n"
            "  interactive desktop  PASS  console session 1\n"
            "  ui automation        PASS  IUIAutomation created\n"
            "  dpi awareness        PASS  aware, display scale 100%\n"
            "  monitors             PASS  1 monitor(s), virtual desktop 1920x1080\n"
            "  screen capture       PASS  captured 4242 bytes\n"
            "  vision (optional)    PASS  credential found in NVIDIA_API_KEY\n"
            "\n"
            "All checks passed.\n");
  EXPECT_FALSE(any_failed(judge_checks(f)));

  // Removing the credential turns the only optional check into a warning, which alone must not
  // count as a failure.
  f.credential.reset();
  std::string report = doctor_report(judge_checks(f));
  EXPECT_TRUE(report.ends_with("\n\nAll required checks passed (1 optional warning(s)).\n"));
  EXPECT_FALSE(any_failed(judge_checks(f)));

  f.dpi_aware = false;  // a second warning
  EXPECT_TRUE(doctor_report(judge_checks(f))
                  .ends_with("All required checks passed (2 optional warning(s)).\n"));

  // Two failures together with two warnings: the failure summary replaces the warning one.
  f.capture_bytes = 0;
  f.console_session = 0xFFFFFFFF;
  report = doctor_report(judge_checks(f));
  EXPECT_TRUE(report.ends_with("\n\n2 check(s) FAILED - Orvik will not work correctly here.\n"));
  EXPECT_NE(report.find("  screen capture       FAIL  capture returned an empty frame\n"),
            std::string::npos);
  EXPECT_TRUE(any_failed(judge_checks(f)));

  // The name column is as wide as the longest name in the list.
  const std::vector<DoctorCheck> two = {{"a", CheckLevel::Warn, "x"},
                                        {"abc", CheckLevel::Pass, ""}};
  // Hand-built checks skip judging. Names of one and three characters give a three-wide column,
  // and an empty detail still leaves the two separator spaces.
  EXPECT_EQ(doctor_report(two),
            "orvik doctor\n\n  a    WARN  x\n  abc  PASS  \n\n"
            "All required checks passed (1 optional warning(s)).\n");
}

}  // namespace
}  // namespace orvik::doctor
