#pragma once
// Top-level windows: listing, lookup by a case-insensitive title fragment, bringing a window to
// the foreground, show states (maximize, minimize, restore, close) and window rectangles.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/geometry.hpp"

namespace orvik::windows {

using WindowHandle = uintptr_t;

struct WindowRecord {
  std::string title;                  // never empty
  std::string_view state = "normal";  // or "minimized"
  WindowHandle hwnd = 0;
  uint32_t pid = 0;
  bool focused = false;
  friend bool operator==(const WindowRecord&, const WindowRecord&) = default;
};

enum class ShowState : uint8_t { Maximize, Minimize, Restore, Close };
// Exact names after full lower-casing: "maximize", "minimize", "restore", "close".
std::optional<ShowState> parse_show_state(std::string_view text);

// ShowWindow commands this module uses.
enum class ShowCommand : int { Show = 5, ShowMaximized = 3, Minimize = 6, Restore = 9 };

// The system calls of this module, one per Win32 call.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  // EnumWindows: the top-level windows in the system's order (those gathered before a failure).
  virtual std::vector<WindowHandle> top_level_windows() = 0;
  virtual bool is_visible(WindowHandle hwnd) = 0;
  virtual bool is_iconic(WindowHandle hwnd) = 0;
  // GetWindowTextW into 512 units: at most 511; empty when untitled or on failure.
  virtual std::u16string title(WindowHandle hwnd) = 0;
  virtual WindowHandle foreground() = 0;
  // GetWindowThreadProcessId: 0 when the window is gone.
  virtual uint32_t process_id(WindowHandle hwnd) = 0;
  virtual uint32_t thread_id(WindowHandle hwnd) = 0;
  virtual uint32_t current_thread_id() = 0;
  virtual void attach_input(uint32_t from_thread, uint32_t to_thread, bool attach) = 0;
  virtual void show(WindowHandle hwnd, ShowCommand command) = 0;
  virtual void bring_to_top(WindowHandle hwnd) = 0;
  virtual void set_foreground(WindowHandle hwnd) = 0;
  virtual void post_close(WindowHandle hwnd) = 0;
  virtual std::optional<Rect> rect(WindowHandle hwnd) = 0;
};

WindowBackend& system_window_backend();

// Both sides lower-cased; an empty needle matches every title.
bool title_matches(std::string_view title, std::string_view name);
// The records whose lower-cased title contains the (already lower-cased) needle, in order.
std::vector<WindowRecord> windows_matching(std::vector<WindowRecord> records,
                                           std::string_view needle);

class WindowManager {
 public:
  WindowManager(WindowBackend& backend, Clock& clock, std::function<bool()> raw_input_permitted)
      : backend_(backend), clock_(clock), raw_input_permitted_(std::move(raw_input_permitted)) {}

  // Windows that are visible or minimized and have a title, in enumeration order.
  std::vector<WindowRecord> list_windows();
  // The first window whose title contains `name`, brought to the foreground and confirmed.
  [[nodiscard]] CoreResult<void> focus_window(std::string_view name);
  // Whether the window became the foreground window within `timeout_ms`.
  bool force_foreground(WindowHandle hwnd, uint64_t timeout_ms);
  // Acts on the first matching window without waiting for it to react.
  [[nodiscard]] CoreResult<void> apply_window_state(std::string_view name, ShowState state);
  std::optional<Rect> window_rect(WindowHandle hwnd);
  std::optional<Rect> foreground_window_rect();

 private:
  std::optional<WindowRecord> first_matching(std::string_view name);

  WindowBackend& backend_;
  Clock& clock_;
  std::function<bool()> raw_input_permitted_;
};

// The process's window manager: platform backend, real time, the process focus policy.
WindowManager& process_windows();

}  // namespace orvik::windows
