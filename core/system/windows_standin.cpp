// Top-level windows of the stand-in desktop, from the fixture's "windows" section:
//   {"hwnd": 100, "title": "...", "pid": 42, "thread": 7, "state":
//   "normal"|"minimized"|"maximized",
//    "visible": true, "foreground": true, "rect": [l, t, r, b], "focus_locked": false}
// ("elements" belongs to the UI Automation tree). "thread" defaults to the pid; a window with
// "focus_locked" ignores SetForegroundWindow, as under the system's focus-stealing rules.
// Effects: {"kind":"focus","hwnd"}, {"kind":"show","hwnd","state"}, {"kind":"close","hwnd"}.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/standin/desktop.hpp"
#include "core/system/windows.hpp"
#include "core/text/unicode.hpp"

namespace orvik::windows {
namespace {

struct StandinWindow {
  WindowHandle hwnd = 0;
  std::u16string title;
  uint32_t pid = 0;
  uint32_t thread = 0;
  std::string state = "normal";
  bool visible = true;
  bool focus_locked = false;
  Rect rect;
};

struct WindowsState {
  std::vector<StandinWindow> windows;
  WindowHandle foreground = 0;

  static WindowsState from_fixture(const nlohmann::json& section);
  StandinWindow* find(WindowHandle hwnd) {
    const auto it =
        std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.hwnd == hwnd; });
    return it == windows.end() ? nullptr : &*it;
  }
};

WindowsState WindowsState::from_fixture(const nlohmann::json& section) {
  WindowsState state;
  if (!section.is_array()) return state;
  for (const nlohmann::json& w : section) {
    StandinWindow window;
    window.hwnd = w.value("hwnd", WindowHandle{0});
    window.title = text::utf8_to_utf16(w.value("title", std::string()));
    window.pid = w.value("pid", uint32_t{0});
    window.thread = w.value("thread", window.pid);
    window.state = w.value("state", std::string("normal"));
    window.visible = w.value("visible", true);
    window.focus_locked = w.value("focus_locked", false);
    if (const auto r = w.value("rect", std::vector<int32_t>()); r.size() == 4)
      window.rect = {r[0], r[1], r[2], r[3]};
    if (w.value("foreground", false)) state.foreground = window.hwnd;
    state.windows.push_back(std::move(window));
  }
  return state;
}

class StandinWindows final : public WindowBackend {
 public:
  std::vector<WindowHandle> top_level_windows() override {
    auto s = state_.lock();
    std::vector<WindowHandle> all;
    for (const StandinWindow& w : s->windows) all.push_back(w.hwnd);
    return all;
  }
  bool is_visible(WindowHandle hwnd) override {
    return with(hwnd, false, [](StandinWindow& w) { return w.visible; });
  }
  bool is_iconic(WindowHandle hwnd) override {
    return with(hwnd, false, [](StandinWindow& w) { return w.state == "minimized"; });
  }
  std::u16string title(WindowHandle hwnd) override {
    return with(hwnd, std::u16string(), [](StandinWindow& w) { return w.title.substr(0, 511); });
  }
  WindowHandle foreground() override { return state_.lock()->foreground; }
  uint32_t process_id(WindowHandle hwnd) override {
    return with(hwnd, 0u, [](StandinWindow& w) { return w.pid; });
  }
  uint32_t thread_id(WindowHandle hwnd) override {
    return with(hwnd, 0u, [](StandinWindow& w) { return w.thread; });
  }
  // The stand-in runs orvik on a thread that owns no window.
  uint32_t current_thread_id() override { return 1; }
  void attach_input(uint32_t, uint32_t, bool) override {}
  void show(WindowHandle hwnd, ShowCommand command) override {
    auto s = state_.lock();
    StandinWindow* w = s->find(hwnd);
    if (w == nullptr) return;
    w->visible = true;
    switch (command) {
      case ShowCommand::Show: return;
      case ShowCommand::ShowMaximized: w->state = "maximized"; break;
      case ShowCommand::Minimize:
        w->state = "minimized";
        if (s->foreground == hwnd) s->foreground = 0;
        break;
      case ShowCommand::Restore: w->state = "normal"; break;
    }
    standin::Desktop::instance().record({{"kind", "show"}, {"hwnd", hwnd}, {"state", w->state}});
  }
  void bring_to_top(WindowHandle) override {}
  void set_foreground(WindowHandle hwnd) override {
    auto s = state_.lock();
    StandinWindow* w = s->find(hwnd);
    if (w == nullptr || w->focus_locked) return;
    s->foreground = hwnd;
    standin::Desktop::instance().record({{"kind", "focus"}, {"hwnd", hwnd}});
  }
  void post_close(WindowHandle hwnd) override {
    auto s = state_.lock();
    if (s->find(hwnd) == nullptr) return;
    // The window's default handling of WM_CLOSE destroys it.
    std::erase_if(s->windows, [&](const StandinWindow& w) { return w.hwnd == hwnd; });
    if (s->foreground == hwnd) s->foreground = 0;
    standin::Desktop::instance().record({{"kind", "close"}, {"hwnd", hwnd}});
  }
  std::optional<Rect> rect(WindowHandle hwnd) override {
    return with(hwnd, std::optional<Rect>(),
                [](StandinWindow& w) { return std::optional<Rect>(w.rect); });
  }

 private:
  template <class T, class F>
  T with(WindowHandle hwnd, T missing, F read) {
    auto s = state_.lock();
    StandinWindow* w = s->find(hwnd);
    return w == nullptr ? missing : read(*w);
  }

  standin::SectionState<WindowsState> state_{"windows", &WindowsState::from_fixture};
};

}  // namespace

WindowBackend& system_window_backend() {
  static StandinWindows* backend = new StandinWindows();
  return *backend;
}

}  // namespace orvik::windows
