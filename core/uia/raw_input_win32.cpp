// INTERIM Win32 sends of the fallback input path, until the synthesised-input module lands.
#include <windows.h>

#include <vector>

#include "core/text/unicode.hpp"
#include "core/uia/actions.hpp"

namespace orvik::uia {
namespace {

CoreResult<void> send(std::vector<INPUT> events, std::string_view context) {
  const UINT sent = SendInput(static_cast<UINT>(events.size()), events.data(), sizeof(INPUT));
  if (sent != events.size()) return Err(CoreError::win32(0, context));
  return {};
}

INPUT key(WORD vk, WORD scan, DWORD flags) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = scan;
  in.ki.dwFlags = flags;
  return in;
}

// Absolute coordinates over the virtual screen, 0..65535.
LONG normalise(int32_t value, int origin, int size) {
  if (size <= 1) return 0;
  return static_cast<LONG>((static_cast<int64_t>(value - origin) * 65535) / (size - 1));
}

}  // namespace

CoreResult<void> send_click(Point point) {
  INPUT move{};
  move.type = INPUT_MOUSE;
  move.mi.dx = normalise(point.x, GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_CXVIRTUALSCREEN));
  move.mi.dy = normalise(point.y, GetSystemMetrics(SM_YVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN));
  move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
  INPUT down{};
  down.type = INPUT_MOUSE;
  down.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  INPUT up = down;
  up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
  return send({move, down, up}, "SendInput: click failed");
}

CoreResult<void> send_clear_field() {
  if (auto r = send({key(VK_CONTROL, 0, 0), key('A', 0, 0), key('A', 0, KEYEVENTF_KEYUP),
                     key(VK_CONTROL, 0, KEYEVENTF_KEYUP)},
                    "SendInput: select-all failed");
      !r) {
    return r;
  }
  return send({key(VK_DELETE, 0, 0), key(VK_DELETE, 0, KEYEVENTF_KEYUP)}, "SendInput: delete failed");
}

CoreResult<void> send_text(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    std::u16string units;
    const char32_t cp = text::decode_utf8(text, pos);
    std::string one;
    text::append_utf8(one, cp);
    units = text::utf8_to_utf16(one);
    std::vector<INPUT> events;
    for (char16_t unit : units) {
      events.push_back(key(0, unit, KEYEVENTF_UNICODE));
      events.push_back(key(0, unit, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP));
    }
    if (auto r = send(std::move(events), "SendInput: partial delivery"); !r) return r;
  }
  return {};
}

}  // namespace orvik::uia
