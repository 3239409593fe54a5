#include "core/input/focus_policy.hpp"

#include <gtest/gtest.h>

namespace orvik {
namespace {

TEST(FocusPolicy, ParsesEverySpelling) {
  const std::vector<std::pair<std::string, std::optional<FocusPolicy>>> cases = {
      {"background", FocusPolicy::Background},
      {"bg", FocusPolicy::Background},
      {"strict", FocusPolicy::Background},
      {"prefer_background", FocusPolicy::PreferBackground},
      {"prefer", FocusPolicy::PreferBackground},
      {"auto", FocusPolicy::PreferBackground},
      {"foreground", FocusPolicy::Foreground},
      {"fg", FocusPolicy::Foreground},
      {"legacy", FocusPolicy::Foreground},
      {"PREFER-BACKGROUND", FocusPolicy::PreferBackground},
      {"foreground ", FocusPolicy::Foreground},
      {"\u3000\tFG\u00a0", FocusPolicy::Foreground},  // Unicode white space trims too
      {"Legacy", FocusPolicy::Foreground},
      {"fore-ground", std::nullopt},
      {"fore ground", std::nullopt},
      {"", std::nullopt},
      {"foregroundx", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_focus_policy(text), want) << text;
}

TEST(FocusPolicy, CellReadsEnvironmentOnceAndDefaultsToBackground) {
  const std::vector<std::pair<std::optional<std::string>, FocusPolicy>> cases = {
      {std::nullopt, FocusPolicy::Background}, {"", FocusPolicy::Background},
      {"strict", FocusPolicy::Background},     {"nonsense", FocusPolicy::Background},
      {"auto", FocusPolicy::PreferBackground}, {"fg", FocusPolicy::Foreground},
  };
  for (const auto& [value, want] : cases) {
    int reads = 0;
    std::optional<std::string> env = value;
    FocusPolicyCell cell([&] {
      ++reads;
      return env;
    });
    EXPECT_EQ(cell.get(), want);
    env = "foreground";  // a later change of the environment has no effect
    EXPECT_EQ(cell.get(), want);
    EXPECT_EQ(reads, 1);
  }
}

TEST(FocusPolicy, LeaseFlagIsPerThreadAndStartsFalse) {
  EXPECT_FALSE(foreground_lease_held());
}

}  // namespace
}  // namespace orvik
