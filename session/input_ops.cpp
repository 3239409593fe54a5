// Element actions, key presses, hot keys, key holds and coordinate input. Each tests the
// emergency stop first; the input layer then applies the stop and focus-policy gates itself.
#include "core/text/unicode.hpp"
#include "core/uia/actions.hpp"
#include "session/core_result.hpp"
#include "session/session.hpp"

namespace orvik {
namespace {

SessionResult<uint16_t> known_key(std::string_view name, std::string_view unknown_context) {
  if (const std::optional<uint16_t> vk = input::key_to_vk(name)) return *vk;
  return Err(SessionError::from_core(CoreError::win32(0, unknown_context)));
}

bool is_one_code_point(std::string_view text) {
  if (text.empty()) return false;
  size_t pos = 0;
  text::decode_utf8(text, pos);
  return pos == text.size();
}

}  // namespace

SessionResult<void> Session::click_element(uia::Element& element) {
  if (is_stopped()) return Err(SessionError::stopped());
  if (!uia::element_is_enabled(element)) {
    return Err(
        SessionError::element_not_interactable(uia::element_name(element), "element is disabled"));
  }
  return lift(uia::invoke_element(element, true, platform_.fallback));
}

SessionResult<void> Session::type_into_element(uia::Element& element, std::string_view text) {
  if (is_stopped()) return Err(SessionError::stopped());
  if (!uia::element_is_enabled(element)) {
    return Err(
        SessionError::element_not_interactable(uia::element_name(element), "element is disabled"));
  }
  return lift(uia::set_element_text(element, text, true, platform_.fallback));
}

SessionResult<void> Session::press(std::string_view key) {
  if (is_stopped()) return Err(SessionError::stopped());
  if (const std::optional<uint16_t> vk = input::key_to_vk(key)) {
    return lift(platform_.input.press_key(*vk));
  }
  if (is_one_code_point(key)) return lift(platform_.input.type_text(key));
  return Err(SessionError::from_core(CoreError::win32(0, "unknown key name")));
}

SessionResult<void> Session::hotkey(std::span<const std::string> modifiers, std::string_view key) {
  if (is_stopped()) return Err(SessionError::stopped());
  std::vector<uint16_t> modifier_keys;
  modifier_keys.reserve(modifiers.size());
  for (const std::string& name : modifiers) {
    SessionResult<uint16_t> vk = known_key(name, "unknown modifier name");
    if (!vk) return Err(std::move(vk).error());
    modifier_keys.push_back(*vk);
  }
  SessionResult<uint16_t> main_key = known_key(key, "unknown key name");
  if (!main_key) return Err(std::move(main_key).error());

  input::InputSender& sender = platform_.input;
  std::vector<uint16_t> held;
  const auto release_held = [&] {
    // A release that fails cannot be helped; the others are still released.
    for (auto it = held.rbegin(); it != held.rend(); ++it) static_cast<void>(sender.key_up(*it));
  };
  for (const uint16_t vk : modifier_keys) {
    if (CoreResult<void> down = sender.key_down(vk); !down) {
      release_held();
      return Err(SessionError::from_core(std::move(down).error()));
    }
    held.push_back(vk);
  }
  CoreResult<void> pressed = sender.press_key(*main_key);
  release_held();
  return lift(std::move(pressed));
}

SessionResult<void> Session::key_down(std::string_view key) {
  if (is_stopped()) return Err(SessionError::stopped());
  SessionResult<uint16_t> vk = known_key(key, "unknown key name");
  if (!vk) return Err(std::move(vk).error());
  return lift(platform_.input.key_down(*vk));
}

SessionResult<void> Session::key_up(std::string_view key) {
  if (is_stopped()) return Err(SessionError::stopped());
  SessionResult<uint16_t> vk = known_key(key, "unknown key name");
  if (!vk) return Err(std::move(vk).error());
  return lift(platform_.input.key_up(*vk));
}

SessionResult<void> Session::click_at(int32_t x, int32_t y) {
  if (is_stopped()) return Err(SessionError::stopped());
  return lift(platform_.input.click(x, y));
}

SessionResult<void> Session::double_click_at(int32_t x, int32_t y) {
  if (is_stopped()) return Err(SessionError::stopped());
  return lift(platform_.input.double_click(x, y));
}

SessionResult<void> Session::right_click_at(int32_t x, int32_t y) {
  if (is_stopped()) return Err(SessionError::stopped());
  return lift(platform_.input.right_click(x, y));
}

SessionResult<void> Session::hover_at(int32_t x, int32_t y) {
  if (is_stopped()) return Err(SessionError::stopped());
  return lift(platform_.input.hover(x, y));
}

}  // namespace orvik
