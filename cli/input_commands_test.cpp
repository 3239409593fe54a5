/*
 * Checks how parse_key_text splits key text. The prefixes match exactly and only in lower case,
 * and a hold takes the rest unchanged. Chord pieces keep empty and space-padded parts rather than
 * trimming or dropping them.
 */
#include <gtest/gtest.h>

#include "cli/commands.hpp"

namespace orvik::cli {
namespace {

TEST(KeyText, HoldsReleasesPressesAndChords) {
  using K = KeyAction::Kind;
  const std::vector<std::pair<std::string, KeyAction>> cases = {
      {"down:shift", {K::Down, {}, "shift"}},
      {"up:shift", {K::Up, {}, "shift"}},
      {"down:", {K::Down, {}, ""}},
      {"down:ctrl+s", {K::Down, {}, "ctrl+s"}},  // a hold takes the rest unchanged
      {"Down:shift", {K::Press, {}, "Down:shift"}},
      {"enter", {K::Press, {}, "enter"}},
      {"", {K::Press, {}, ""}},
      {"ctrl+shift+s", {K::Chord, {"ctrl", "shift"}, "s"}},
      {"ctrl+", {K::Chord, {"ctrl"}, ""}},
      {"+", {K::Chord, {""}, ""}},
      {"ctrl+ s", {K::Chord, {"ctrl"}, " s"}},
      {"a++b", {K::Chord, {"a", ""}, "b"}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_key_text(text), want) << text;
}

}  // namespace
}  // namespace orvik::cli
