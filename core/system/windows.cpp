/*
 * Window lookup and control over an injected WindowBackend and Clock. list_windows builds records
 * from the backend's top-level windows, and first_matching picks the first record whose title
 * matches. focus_window and apply_window_state then act on that window through the backend.
 * force_foreground joins input queues, requests the foreground, then polls the backend on the
 * clock until the window is confirmed in front or the timeout passes. Only focus_window consults
 * the raw-input policy.
 */
#include "core/system/windows.hpp"

#include <chrono>

#include "core/input/focus_policy.hpp"
#include "core/text/unicode.hpp"

namespace orvik::windows {

std::optional<ShowState> parse_show_state(std::string_view text) {
  // Lower-casing is the only normalization: "Close" parses, but " close" and "closed" do not.
  const std::string lower = text::to_lower(text);
  if (lower == "maximize") return ShowState::Maximize;
  if (lower == "minimize") return ShowState::Minimize;
  if (lower == "restore") return ShowState::Restore;
  if (lower == "close") return ShowState::Close;
  return std::nullopt;
}

bool title_matches(std::string_view title, std::string_view name) {
  return text::contains_ignore_case(title, name);
}

std::vector<WindowRecord> windows_matching(std::vector<WindowRecord> records,
                                           std::string_view needle) {
  std::vector<WindowRecord> matching;
  for (WindowRecord& r : records) {
    // Only the title is lower-cased here; the needle is searched for as given, so the caller must
    // lower-case it first.
    if (text::to_lower(r.title).find(needle) != std::string::npos) matching.push_back(std::move(r));
  }
  return matching;
}

std::vector<WindowRecord> WindowManager::list_windows() {
  std::vector<WindowRecord> records;
  for (const WindowHandle hwnd : backend_.top_level_windows()) {
    const bool iconic = backend_.is_iconic(hwnd);
    // A minimized window is kept even when it is not visible; a window that is neither minimized
    // nor visible is skipped.
    if (!iconic && !backend_.is_visible(hwnd)) continue;
    const std::u16string title = backend_.title(hwnd);
    // Untitled windows are dropped, which keeps every record's title non-empty.
    if (title.empty()) continue;
    // The foreground window is read again for each record, and a window counts as focused only
    // when it is that handle.
    records.push_back({.title = text::utf16_to_utf8(title),
                       .state = iconic ? "minimized" : "normal",
                       .hwnd = hwnd,
                       .pid = backend_.process_id(hwnd),
                       .focused = backend_.foreground() == hwnd});
  }
  return records;
}

std::optional<WindowRecord> WindowManager::first_matching(std::string_view name) {
  for (WindowRecord& r : list_windows()) {
    // The search follows enumeration order, so when two titles match, the earlier window wins.
    if (title_matches(r.title, name)) return std::move(r);
  }
  return std::nullopt;
}

CoreResult<void> WindowManager::focus_window(std::string_view name) {
  // The policy check comes before any lookup, so a refused call never touches a window.
  if (!raw_input_permitted_()) return Err(CoreError::no_background_path("focus_window"));
  const std::optional<WindowRecord> target = first_matching(name);
  if (!target) return Err(CoreError::process_not_found(std::string(name)));
  // The window gets 600 ms to become the foreground window.
  if (!force_foreground(target->hwnd, 600)) return Err(CoreError::focus_failed(std::string(name)));
  return {};
}

bool WindowManager::force_foreground(WindowHandle hwnd, uint64_t timeout_ms) {
  const WindowHandle current = backend_.foreground();
  // When the window is already in front, nothing is done, not even restoring a minimized window.
  if (current == hwnd) return true;
  const uint32_t self = backend_.current_thread_id();
  // With no foreground window the thread is 0, and thread 0 is never attached.
  const uint32_t fg_thread = current != 0 ? backend_.thread_id(current) : 0;
  const uint32_t target_thread = backend_.thread_id(hwnd);
  // Joining the input queues of the foreground and target threads lets this thread's
  // foreground request pass the system's focus-stealing rules.
  const bool attach_fg = fg_thread != 0 && fg_thread != self;
  // A target on this thread, or on the foreground thread, needs no second attach; a target whose
  // thread reads 0 is not attached either.
  const bool attach_target =
      target_thread != 0 && target_thread != self && target_thread != fg_thread;
  if (attach_fg) backend_.attach_input(self, fg_thread, true);
  if (attach_target) backend_.attach_input(self, target_thread, true);
  // Restore comes before Show so that a minimized target comes back from its minimized state.
  if (backend_.is_iconic(hwnd)) backend_.show(hwnd, ShowCommand::Restore);
  backend_.show(hwnd, ShowCommand::Show);
  backend_.bring_to_top(hwnd);
  backend_.set_foreground(hwnd);
  // The queues are detached right after the request, in the order they were attached, before any
  // confirmation wait.
  if (attach_fg) backend_.attach_input(self, fg_thread, false);
  if (attach_target) backend_.attach_input(self, target_thread, false);

  // The foreground is read once at once, then after each 15 ms pause until the elapsed time
  // reaches the timeout; with 600 ms that is up to 40 pauses and 41 reads.
  const Clock::time_point start = clock_.now();
  bool confirmed = backend_.foreground() == hwnd;
  while (!confirmed && elapsed_ms(start, clock_.now()) < timeout_ms) {
    clock_.sleep_for(std::chrono::milliseconds(15));
    confirmed = backend_.foreground() == hwnd;
  }
  return confirmed;
}

CoreResult<void> WindowManager::apply_window_state(std::string_view name, ShowState state) {
  const std::optional<WindowRecord> target = first_matching(name);
  if (!target) return Err(CoreError::process_not_found(std::string(name)));
  // Unlike focus_window, this applies the show states whatever the raw-input policy says.
  switch (state) {
    case ShowState::Maximize: backend_.show(target->hwnd, ShowCommand::ShowMaximized); break;
    case ShowState::Minimize: backend_.show(target->hwnd, ShowCommand::Minimize); break;
    case ShowState::Restore: backend_.show(target->hwnd, ShowCommand::Restore); break;
    case ShowState::Close: backend_.post_close(target->hwnd); break;
  }
  return {};
}

std::optional<Rect> WindowManager::window_rect(WindowHandle hwnd) {
  // Handle 0 means no window, as foreground() reports when nothing is in front; it gives nothing
  // without asking the backend.
  if (hwnd == 0) return std::nullopt;
  return backend_.rect(hwnd);
}

std::optional<Rect> WindowManager::foreground_window_rect() {
  return window_rect(backend_.foreground());
}

WindowManager& process_windows() {
  // Built on first use and never destroyed.
  static WindowManager* manager = new WindowManager(system_window_backend(), system_clock(),
                                                    [] { return raw_input_permitted(); });
  return *manager;
}

}  // namespace orvik::windows
