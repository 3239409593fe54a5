#pragma once
// Synthesised mouse and keyboard input: the only place that hands input events to the system.
// Each operation checks the emergency stop and the focus policy before it sends anything.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/geometry.hpp"

namespace orvik::input {

// One INPUT record, reduced to the fields this program sets (time and extra info are 0).
struct InputEvent {
  enum class Type : uint8_t { Mouse = 0, Keyboard = 1 };
  Type type = Type::Mouse;
  int32_t dx = 0;
  int32_t dy = 0;
  uint16_t vk = 0;
  uint16_t scan = 0;
  uint32_t flags = 0;  // dwFlags of the mouse or keyboard record
  friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

// dwFlags values, spelled out so that portable code needs no Windows headers.
inline constexpr uint32_t kMouseMove = 0x0001;
inline constexpr uint32_t kMouseLeftDown = 0x0002;
inline constexpr uint32_t kMouseLeftUp = 0x0004;
inline constexpr uint32_t kMouseRightDown = 0x0008;
inline constexpr uint32_t kMouseRightUp = 0x0010;
inline constexpr uint32_t kMouseVirtualDesk = 0x4000;
inline constexpr uint32_t kMouseAbsolute = 0x8000;
inline constexpr uint32_t kKeyUp = 0x0002;
inline constexpr uint32_t kKeyUnicode = 0x0004;

inline constexpr uint16_t kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12, kVkDelete = 0x2E,
                          kVkLWin = 0x5B, kVkRWin = 0x5C;

struct VirtualScreen {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The system calls input needs.
class InputBackend {
 public:
  virtual ~InputBackend() = default;
  // SendInput: returns how many events the system inserted.
  virtual uint32_t send_input(std::span<const InputEvent> events) = 0;
  // Read afresh at every call: monitors come and go.
  virtual VirtualScreen virtual_screen() = 0;
};

// The platform's backend (Win32 or the stand-in desktop); lives until the process exits.
InputBackend& system_input_backend();

// The 0..65535 absolute coordinates of a screen point on the given virtual screen.
std::pair<int32_t, int32_t> to_virtual_desk_absolute(Point point, const VirtualScreen& screen);
// A Unicode down and up event for each UTF-16 unit of the text, in order.
std::vector<InputEvent> unicode_key_inputs(std::u16string_view text);
InputEvent key_event(uint16_t vk, bool down);
// The virtual key of a key name ("enter", "F5", "a"); nothing for an unknown name.
std::optional<uint16_t> key_to_vk(std::string_view name);

// The process state every operation consults before sending.
struct InputGates {
  std::function<bool()> is_stopped;
  std::function<bool()> raw_input_permitted;
};

class InputSender {
 public:
  InputSender(InputBackend& backend, InputGates gates)
      : backend_(backend), gates_(std::move(gates)) {}

  [[nodiscard]] CoreResult<void> click(int32_t x, int32_t y);
  [[nodiscard]] CoreResult<void> double_click(int32_t x, int32_t y);
  [[nodiscard]] CoreResult<void> right_click(int32_t x, int32_t y);
  [[nodiscard]] CoreResult<void> hover(int32_t x, int32_t y);
  [[nodiscard]] CoreResult<void> key_down(uint16_t vk);
  [[nodiscard]] CoreResult<void> key_up(uint16_t vk);
  [[nodiscard]] CoreResult<void> press_key(uint16_t vk);
  [[nodiscard]] CoreResult<void> type_text(std::string_view text);
  [[nodiscard]] CoreResult<void> clear_field();

 private:
  [[nodiscard]] CoreResult<void> gate(std::string_view action);
  [[nodiscard]] CoreResult<void> gated_send(std::string_view action,
                                            std::span<const InputEvent> events,
                                            std::string_view failure);
  [[nodiscard]] CoreResult<void> send(std::span<const InputEvent> events, std::string_view failure);
  [[nodiscard]] CoreResult<void> mouse(std::string_view action, Point at,
                                       std::initializer_list<uint32_t> buttons,
                                       std::string_view failure);
  InputEvent move_event(Point at);

  InputBackend& backend_;
  InputGates gates_;
};

// The process's sender, through which the session acts: the platform backend, the emergency
// stop and the process focus policy.
InputSender& process_input();

// process_input().type_text, which the act command calls directly.
[[nodiscard]] CoreResult<void> type_text(std::string_view text);

}  // namespace orvik::input
