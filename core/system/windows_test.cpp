#include "core/system/windows.hpp"

#include <gtest/gtest.h>

namespace orvik::windows {
namespace {

TEST(ShowState, ExactNamesInAnyCase) {
  const std::pair<const char*, std::optional<ShowState>> cases[] = {
      {"maximize", ShowState::Maximize},
      {"MaXiMiZe", ShowState::Maximize},
      {"minimize", ShowState::Minimize},
      {"Restore", ShowState::Restore},
      {"CLOSE", ShowState::Close},
      {"maximized", std::nullopt},
      {"max", std::nullopt},
      {"restore ", std::nullopt},
      {" close", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, state] : cases)
    EXPECT_EQ(parse_show_state(text), state) << '"' << text << '"';
}

TEST(TitleMatching, CaseInsensitiveSubstringAfterFullLowerCasing) {
  const struct {
    const char* title;
    const char* name;
    bool match;
  } cases[] = {
      {"Untitled - Notepad", "notepad", true},
      {"Untitled - Notepad", "NOTEPAD", true},
      {"Untitled - Notepad", "", true},
      {"Untitled - Notepad", "notepad ", false},                   // nothing is trimmed
      {"\xC3\x89T\xC3\x89 - Rapport", "\xC3\xA9t\xC3\xA9", true},  // ÉTÉ / été
      {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86",
       true},  // ΣΟΦΙΑ / σοφ
      {"\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2", "\xD0\xBF\xD1\x80\xD0\xB8",
       true},                                         // ПРИВЕТ / при
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul", true},  // İ lower-cases to i + combining dot
      {"Stra\xC3\x9F"
       "e",
       "STRASSE", false},  // lower-casing, not case folding
      {"Editor", "edits", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(title_matches(c.title, c.name), c.match) << c.title << " / " << c.name;
}

TEST(TitleMatching, WindowsMatchingKeepsOrderAndTakesALowerCasedNeedle) {
  std::vector<WindowRecord> records{{.title = "Report \xC3\x89T\xC3\x89", .hwnd = 1},
                                    {.title = "Notepad", .hwnd = 2},
                                    {.title = "\xC3\xA9t\xC3\xA9 notes", .hwnd = 3}};
  const std::vector<WindowRecord> hits = windows_matching(records, "\xC3\xA9t\xC3\xA9");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].hwnd, 1u);
  EXPECT_EQ(hits[1].hwnd, 3u);
}

}  // namespace
}  // namespace orvik::windows
