#include <windows.h>

#include <vector>

#include "core/input/input.hpp"

namespace orvik::input {
namespace {

INPUT to_input(const InputEvent& e) {
  INPUT in{};
  if (e.type == InputEvent::Type::Mouse) {
    in.type = INPUT_MOUSE;
    in.mi.dx = e.dx;
    in.mi.dy = e.dy;
    in.mi.dwFlags = e.flags;
  } else {
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = e.vk;
    in.ki.wScan = e.scan;
    in.ki.dwFlags = e.flags;
  }
  return in;
}

class Win32Input final : public InputBackend {
 public:
  uint32_t send_input(std::span<const InputEvent> events) override {
    std::vector<INPUT> inputs;
    inputs.reserve(events.size());
    for (const InputEvent& e : events) inputs.push_back(to_input(e));
    return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  }

  VirtualScreen virtual_screen() override {
    return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
            GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  }
};

}  // namespace

InputBackend& system_input_backend() {
  static Win32Input* backend = new Win32Input();
  return *backend;
}

}  // namespace orvik::input
