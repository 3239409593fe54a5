// Top-level windows of the stand-in desktop: a view of the model's windows (the "windows"
// section of the fixture, documented in core/standin/desktop.hpp). A window with
// "focus_locked" ignores SetForegroundWindow, as under the system's focus-stealing rules.
// Effects: {"kind":"focus","hwnd"}, {"kind":"show","hwnd","state"}, {"kind":"close","hwnd"}.
#include "core/standin/desktop.hpp"
#include "core/system/windows.hpp"
#include "core/text/unicode.hpp"

namespace orvik::windows {
namespace {

using standin::Window;

class StandinWindows final : public WindowBackend {
 public:
  // Every window of the model is listed, hidden or not, in model order; WindowManager does the
  // filtering.
  std::vector<WindowHandle> top_level_windows() override {
    auto model = standin::Desktop::instance().lock();
    std::vector<WindowHandle> all;
    for (const Window& w : model->windows) all.push_back(w.hwnd);
    return all;
  }
  bool is_visible(WindowHandle hwnd) override {
    return with(hwnd, false, [](Window& w) { return w.visible; });
  }
  bool is_iconic(WindowHandle hwnd) override {
    return with(hwnd, false, [](Window& w) { return w.state == "minimized"; });
  }
  std::u16string title(WindowHandle hwnd) override {
    return with(hwnd, std::u16string(), [](Window& w) {
      // Titles are cut to 511 UTF-16 units, as GetWindowTextW's 512-unit buffer would cut them; a
      // window without a name gives an empty title.
      return text::utf8_to_utf16(w.node->name.value_or("")).substr(0, 511);
    });
  }
  WindowHandle foreground() override { return standin::Desktop::instance().lock()->foreground; }
  uint32_t process_id(WindowHandle hwnd) override {
    return with(hwnd, 0u, [](Window& w) { return w.pid; });
  }
  uint32_t thread_id(WindowHandle hwnd) override {
    return with(hwnd, 0u, [](Window& w) { return w.thread; });
  }
  // The stand-in runs orvik on a thread that owns no window.
  uint32_t current_thread_id() override { return 1; }
  // Input queues need no joining here, because only focus_locked decides whether a foreground
  // request is taken.
  void attach_input(uint32_t, uint32_t, bool) override {}
  void show(WindowHandle hwnd, ShowCommand command) override {
    auto model = standin::Desktop::instance().lock();
    Window* w = model->window(hwnd);
    if (w == nullptr) return;
    // Every command, Minimize included, leaves the window visible.
    w->visible = true;
    switch (command) {
      // Show changes no state and records no effect, which is why focusing a minimized window
      // records only its restore and its focus.
      case ShowCommand::Show: return;
      case ShowCommand::ShowMaximized: w->state = "maximized"; break;
      case ShowCommand::Minimize:
        w->state = "minimized";
        // A minimized foreground window gives up the foreground, leaving no window in front.
        if (model->foreground == hwnd) model->foreground = 0;
        break;
      case ShowCommand::Restore: w->state = "normal"; break;
    }
    model->record({{"kind", "show"}, {"hwnd", hwnd}, {"state", w->state}});
    model->changed();
  }
  void bring_to_top(WindowHandle) override {}
  void set_foreground(WindowHandle hwnd) override {
    auto model = standin::Desktop::instance().lock();
    Window* w = model->window(hwnd);
    // A locked or unknown window is skipped silently, so a caller sees the refusal only by polling
    // foreground().
    if (w == nullptr || w->focus_locked) return;
    model->foreground = hwnd;
    model->record({{"kind", "focus"}, {"hwnd", hwnd}});
    model->changed();
  }
  void post_close(WindowHandle hwnd) override {
    auto model = standin::Desktop::instance().lock();
    if (model->window(hwnd) == nullptr) return;
    // The window's default handling of WM_CLOSE destroys it, and its elements with it.
    model->close(hwnd);
    model->record({{"kind", "close"}, {"hwnd", hwnd}});
  }
  std::optional<Rect> rect(WindowHandle hwnd) override {
    // A window with no rectangle reports an empty Rect rather than nothing; only an unknown handle
    // gives nothing.
    return with(hwnd, std::optional<Rect>(),
                [](Window& w) { return std::optional<Rect>(w.node->rect.value_or(Rect{})); });
  }

 private:
  template <class T, class F>
  static T with(WindowHandle hwnd, T missing, F read) {
    auto model = standin::Desktop::instance().lock();
    Window* w = model->window(hwnd);
    return w == nullptr ? missing : read(*w);
  }
};

}  // namespace

WindowBackend& system_window_backend() {
  // Created on first use and never destroyed; every WindowManager built on it works on the one
  // desktop model.
  static StandinWindows* backend = new StandinWindows();
  return *backend;
}

}  // namespace orvik::windows
