// Windows, clipboard and launch: thin calls into the platform layer that the emergency stop
// does not block.
#include "core/process/manager.hpp"
#include "core/system/clipboard.hpp"
#include "session/core_result.hpp"
#include "session/session.hpp"

namespace orvik {
SessionResult<uint32_t> Session::launch(std::string_view exe) {
  return lift(process::launch(exe, platform_.processes));
}

SessionResult<std::vector<windows::WindowRecord>> Session::list_windows() {
  return platform_.windows.list_windows();
}

SessionResult<void> Session::focus_window(std::string_view name) {
  return lift(platform_.windows.focus_window(name));
}

SessionResult<void> Session::set_window_state(std::string_view name, std::string_view state) {
  // The state is checked before any window is looked up.
  const std::optional<windows::ShowState> parsed = windows::parse_show_state(state);
  if (!parsed) return Err(SessionError::from_core(CoreError::win32(0, "invalid window state")));
  return lift(platform_.windows.apply_window_state(name, *parsed));
}

SessionResult<std::string> Session::get_clipboard() {
  return lift(clipboard::get_clipboard_text(platform_.clipboard));
}

SessionResult<void> Session::set_clipboard(std::string_view text) {
  return lift(clipboard::set_clipboard_text(text, platform_.clipboard));
}

}  // namespace orvik
