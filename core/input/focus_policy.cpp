#include "core/input/focus_policy.hpp"

#include <array>
#include <utility>

#include "core/system/env.hpp"
#include "core/text/unicode.hpp"

namespace orvik {

std::optional<FocusPolicy> parse_focus_policy(std::string_view text) {
  std::string key = text::to_lower(text::trim_white_space(text));
  for (char& c : key) {
    if (c == '-') c = '_';
  }
  static constexpr std::array<std::pair<std::string_view, FocusPolicy>, 9> kSpellings{{
      {"background", FocusPolicy::Background},
      {"bg", FocusPolicy::Background},
      {"strict", FocusPolicy::Background},
      {"prefer_background", FocusPolicy::PreferBackground},
      {"prefer", FocusPolicy::PreferBackground},
      {"auto", FocusPolicy::PreferBackground},
      {"foreground", FocusPolicy::Foreground},
      {"fg", FocusPolicy::Foreground},
      {"legacy", FocusPolicy::Foreground},
  }};
  for (const auto& [spelling, policy] : kSpellings) {
    if (key == spelling) return policy;
  }
  return std::nullopt;
}

std::string_view focus_policy_name(FocusPolicy policy) {
  switch (policy) {
    case FocusPolicy::Background: return "background";
    case FocusPolicy::PreferBackground: return "prefer_background";
    case FocusPolicy::Foreground: return "foreground";
  }
  return "background";
}

FocusPolicy FocusPolicyCell::get() {
  uint8_t byte = cell_.load();
  if (byte == kUnread) {
    FocusPolicy policy = FocusPolicy::Background;
    if (std::optional<std::string> value = read_env_()) {
      policy = parse_focus_policy(*value).value_or(FocusPolicy::Background);
    }
    uint8_t expected = kUnread;
    cell_.compare_exchange_strong(expected, static_cast<uint8_t>(policy));
    byte = cell_.load();
  }
  switch (byte) {
    case 1: return FocusPolicy::PreferBackground;
    case 2: return FocusPolicy::Foreground;
    default: return FocusPolicy::Background;
  }
}

FocusPolicy focus_policy() {
  static FocusPolicyCell cell([] { return env::get("ORVIK_FOCUS_POLICY"); });
  return cell.get();
}

bool& foreground_lease_held() {
  thread_local bool held = false;
  return held;
}

bool raw_input_permitted() {
  return foreground_lease_held() || focus_policy() != FocusPolicy::Background;
}

}  // namespace orvik
