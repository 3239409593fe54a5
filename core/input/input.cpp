#include "core/input/input.hpp"

#include "core/input/focus_policy.hpp"
#include "core/input/hotkey.hpp"
#include "core/text/unicode.hpp"

namespace orvik::input {

std::pair<int32_t, int32_t> to_virtual_desk_absolute(Point point, const VirtualScreen& screen) {
  if (screen.width < 2 || screen.height < 2) return {0, 0};
  const auto scale = [](int64_t offset, int64_t extent) {
    const int64_t v = offset * 65535 / (extent - 1);
    return static_cast<int32_t>(v <= 0 ? 0 : v >= 65535 ? 65535 : v);
  };
  return {scale(int64_t{point.x} - screen.left, screen.width),
          scale(int64_t{point.y} - screen.top, screen.height)};
}

std::vector<InputEvent> unicode_key_inputs(std::u16string_view text) {
  std::vector<InputEvent> events;
  events.reserve(text.size() * 2);
  for (const char16_t unit : text) {
    for (const uint32_t flags : {kKeyUnicode, kKeyUnicode | kKeyUp}) {
      events.push_back({.type = InputEvent::Type::Keyboard,
                        .scan = static_cast<uint16_t>(unit),
                        .flags = flags});
    }
  }
  return events;
}

InputEvent key_event(uint16_t vk, bool down) {
  return {.type = InputEvent::Type::Keyboard, .vk = vk, .flags = down ? 0u : kKeyUp};
}

std::optional<uint16_t> key_to_vk(std::string_view name) {
  struct Named {
    std::string_view name;
    uint16_t vk;
  };
  static constexpr Named kNames[] = {
      {"enter", 0x0D},      {"return", 0x0D}, {"tab", 0x09},       {"esc", 0x1B},
      {"escape", 0x1B},     {"space", 0x20},  {"backspace", 0x08}, {"delete", 0x2E},
      {"del", 0x2E},        {"home", 0x24},   {"end", 0x23},       {"pageup", 0x21},
      {"pagedown", 0x22},   {"up", 0x26},     {"arrowup", 0x26},   {"down", 0x28},
      {"arrowdown", 0x28},  {"left", 0x25},   {"arrowleft", 0x25}, {"right", 0x27},
      {"arrowright", 0x27}, {"f1", 0x70},     {"f2", 0x71},        {"f3", 0x72},
      {"f4", 0x73},         {"f5", 0x74},     {"f6", 0x75},        {"f7", 0x76},
      {"f8", 0x77},         {"f9", 0x78},     {"f10", 0x79},       {"f11", 0x7A},
      {"f12", 0x7B},        {"ctrl", 0x11},   {"control", 0x11},   {"alt", 0x12},
      {"shift", 0x10},      {"win", 0x5B},    {"windows", 0x5B},   {"plus", 0xBB},
      {"oem_plus", 0xBB},   {"add", 0x6B},    {"numpad+", 0x6B},
  };
  const std::string lower = text::to_lower(name);
  for (const Named& n : kNames) {
    if (n.name == lower) return n.vk;
  }
  if (lower.size() == 1) {
    const char c = lower[0];
    if (c >= 'a' && c <= 'z') return static_cast<uint16_t>(0x41 + (c - 'a'));
    if (c >= '0' && c <= '9') return static_cast<uint16_t>(0x30 + (c - '0'));
    if (c == '+') return 0xBB;
  }
  return std::nullopt;
}

CoreResult<void> InputSender::send(std::span<const InputEvent> events, std::string_view failure) {
  if (backend_.send_input(events) != events.size()) return Err(CoreError::win32(0, failure));
  return {};
}

CoreResult<void> InputSender::gate(std::string_view action) {
  if (gates_.is_stopped()) return Err(CoreError::win32(0, "stopped"));
  if (!gates_.raw_input_permitted()) return Err(CoreError::no_background_path(action));
  return {};
}

CoreResult<void> InputSender::gated_send(std::string_view action,
                                         std::span<const InputEvent> events,
                                         std::string_view failure) {
  if (auto open = gate(action); !open) return open;
  return send(events, failure);
}

InputEvent InputSender::move_event(Point at) {
  const auto [dx, dy] = to_virtual_desk_absolute(at, backend_.virtual_screen());
  return {.dx = dx, .dy = dy, .flags = kMouseMove | kMouseVirtualDesk | kMouseAbsolute};
}

CoreResult<void> InputSender::mouse(std::string_view action, Point at,
                                    std::initializer_list<uint32_t> buttons,
                                    std::string_view failure) {
  // Gates first: the screen metrics are not even read when nothing may be sent.
  if (auto open = gate(action); !open) return open;
  std::vector<InputEvent> events{move_event(at)};
  for (const uint32_t button : buttons) events.push_back({.flags = button});
  return send(events, failure);
}

CoreResult<void> InputSender::click(int32_t x, int32_t y) {
  return mouse("click", {x, y}, {kMouseLeftDown, kMouseLeftUp}, "SendInput: click failed");
}

CoreResult<void> InputSender::double_click(int32_t x, int32_t y) {
  return mouse("double_click", {x, y}, {kMouseLeftDown, kMouseLeftUp, kMouseLeftDown, kMouseLeftUp},
               "SendInput: double_click failed");
}

CoreResult<void> InputSender::right_click(int32_t x, int32_t y) {
  return mouse("right_click", {x, y}, {kMouseRightDown, kMouseRightUp},
               "SendInput: right_click failed");
}

CoreResult<void> InputSender::hover(int32_t x, int32_t y) {
  return mouse("hover", {x, y}, {}, "SendInput: hover failed");
}

CoreResult<void> InputSender::key_down(uint16_t vk) {
  const InputEvent events[] = {key_event(vk, true)};
  return gated_send("key_down", events, "SendInput: key_down failed");
}

CoreResult<void> InputSender::key_up(uint16_t vk) {
  const InputEvent events[] = {key_event(vk, false)};
  return gated_send("key_up", events, "SendInput: key_up failed");
}

CoreResult<void> InputSender::press_key(uint16_t vk) {
  const InputEvent events[] = {key_event(vk, true), key_event(vk, false)};
  return gated_send("press_key", events, "SendInput: press_key failed");
}

CoreResult<void> InputSender::type_text(std::string_view utf8) {
  if (!gates_.raw_input_permitted()) return Err(CoreError::no_background_path("type_text"));
  size_t pos = 0;
  while (pos < utf8.size()) {
    const size_t start = pos;
    text::decode_utf8(utf8, pos);
    if (gates_.is_stopped()) return Err(CoreError::win32(0, "stopped"));
    const std::u16string units = text::utf8_to_utf16(utf8.substr(start, pos - start));
    if (auto sent = send(unicode_key_inputs(units), "SendInput: partial delivery"); !sent)
      return sent;
  }
  return {};
}

CoreResult<void> InputSender::clear_field() {
  if (gates_.is_stopped()) return Err(CoreError::win32(0, "stopped"));
  const InputEvent select_all[] = {key_event(kVkControl, true), key_event(0x41, true),
                                   key_event(0x41, false), key_event(kVkControl, false)};
  if (auto sent = send(select_all, "SendInput: select-all failed"); !sent) return sent;
  const InputEvent del[] = {key_event(kVkDelete, true), key_event(kVkDelete, false)};
  return send(del, "SendInput: delete failed");
}

InputSender& process_input() {
  // Never destroyed: the emergency-stop threads may still use it while the process exits.
  static InputSender* sender = new InputSender(
      system_input_backend(),
      InputGates{[] { return is_stopped(); }, [] { return raw_input_permitted(); }});
  return *sender;
}

CoreResult<void> type_text(std::string_view text) {
  return process_input().type_text(text);
}

}  // namespace orvik::input
