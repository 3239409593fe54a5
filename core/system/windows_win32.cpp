/*
 * Implements the window backend over the Win32 API. Each method casts the opaque WindowHandle to
 * an HWND and calls one user32 or kernel32 function. BOOL results become bool, and the return
 * values of the action calls are discarded. One instance is created on first use and handed out by
 * reference.
 */
#include <windows.h>

#include "core/system/windows.hpp"

namespace orvik::windows {
namespace {

HWND h(WindowHandle hwnd) {
  return reinterpret_cast<HWND>(hwnd);
}

// Callback for EnumWindows: lParam carries the address of the caller's vector, and returning TRUE
// keeps the enumeration going until every top-level window has been added.
BOOL CALLBACK collect(HWND hwnd, LPARAM list) {
  reinterpret_cast<std::vector<WindowHandle>*>(list)->push_back(
      reinterpret_cast<WindowHandle>(hwnd));
  return TRUE;
}

class Win32Windows final : public WindowBackend {
 public:
  std::vector<WindowHandle> top_level_windows() override {
    std::vector<WindowHandle> all;
    (void)EnumWindows(collect, reinterpret_cast<LPARAM>(&all));
    return all;
  }
  bool is_visible(WindowHandle hwnd) override { return IsWindowVisible(h(hwnd)) != FALSE; }
  bool is_iconic(WindowHandle hwnd) override { return IsIconic(h(hwnd)) != FALSE; }
  // A title longer than the 512-unit buffer comes back truncated. On Windows wchar_t holds UTF-16,
  // so the buffer is reread as char16_t without conversion. A failed call or an empty title gives
  // an empty string.
  std::u16string title(WindowHandle hwnd) override {
    wchar_t buffer[512];
    const int n = GetWindowTextW(h(hwnd), buffer, 512);
    return n > 0 ? std::u16string(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(n))
                 : u"";
  }
  WindowHandle foreground() override {
    return reinterpret_cast<WindowHandle>(GetForegroundWindow());
  }
  uint32_t process_id(WindowHandle hwnd) override {
    DWORD pid = 0;
    return GetWindowThreadProcessId(h(hwnd), &pid) != 0 ? pid : 0;
  }
  uint32_t thread_id(WindowHandle hwnd) override {
    return GetWindowThreadProcessId(h(hwnd), nullptr);
  }
  uint32_t current_thread_id() override { return GetCurrentThreadId(); }
  void attach_input(uint32_t from, uint32_t to, bool attach) override {
    (void)AttachThreadInput(from, to, attach ? TRUE : FALSE);
  }
  // The ShowCommand value is passed through unchanged as ShowWindow's nCmdShow argument.
  void show(WindowHandle hwnd, ShowCommand command) override {
    (void)ShowWindow(h(hwnd), static_cast<int>(command));
  }
  void bring_to_top(WindowHandle hwnd) override { (void)BringWindowToTop(h(hwnd)); }
  void set_foreground(WindowHandle hwnd) override { (void)SetForegroundWindow(h(hwnd)); }
  void post_close(WindowHandle hwnd) override { (void)PostMessageW(h(hwnd), WM_CLOSE, 0, 0); }
  std::optional<Rect> rect(WindowHandle hwnd) override {
    RECT r;
    if (!GetWindowRect(h(hwnd), &r)) return std::nullopt;
    return Rect{r.left, r.top, r.right, r.bottom};
  }
};

}  // namespace

WindowBackend& system_window_backend() {
  // Created once and never deleted, so the returned reference stays valid even during static
  // destruction.
  static Win32Windows* backend = new Win32Windows();
  return *backend;
}

}  // namespace orvik::windows
