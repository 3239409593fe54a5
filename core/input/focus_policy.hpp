#pragma once
// The process-wide focus policy: whether synthesised input and forced focus changes (raw
// input) may take over the user's foreground. The default refuses them.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvik {

enum class FocusPolicy : uint8_t { Background = 0, PreferBackground = 1, Foreground = 2 };

// Trimmed, lower-cased, "-" read as "_"; nothing for an unknown text.
std::optional<FocusPolicy> parse_focus_policy(std::string_view text);
std::string_view focus_policy_name(FocusPolicy policy);

// The cell that caches the policy: read from the environment on first use, never changed
// afterwards. The process has one (`focus_policy()`); tests make their own.
class FocusPolicyCell {
 public:
  using EnvReader = std::function<std::optional<std::string>()>;
  explicit FocusPolicyCell(EnvReader read_env) : read_env_(std::move(read_env)) {}
  FocusPolicy get();

 private:
  static constexpr uint8_t kUnread = 255;
  EnvReader read_env_;
  std::atomic<uint8_t> cell_{kUnread};
};

FocusPolicy focus_policy();
// The calling thread's foreground-lease flag; nothing in this program sets it.
bool& foreground_lease_held();
bool raw_input_permitted();

}  // namespace orvik
