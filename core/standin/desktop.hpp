#pragma once
// The stand-in desktop of the native build: one in-memory model of what the platform backends
// would see on Windows. Every stand-in backend (windows, UI Automation tree, input, clipboard,
// launch, screen, text recognition) is a view of this one model, so what one backend does the
// others see: a closed window's elements are gone, a launched program's window is listed, a
// value set through the Value pattern reads back. It models the platform and the applications a
// test scripts, never orvik's own logic.
//
// Tests script it with a fixture (a JSON object) and read back what was done to it (effects).
// The native orvik loads the fixture from the file named by ORVIK_STANDIN_FIXTURE on first use
// and appends each effect as one JSON line to the file named by ORVIK_STANDIN_EFFECTS, so
// command-line tests can check both across the process boundary. With ORVIK_STANDIN_STATE set,
// the desktop is saved to that file after every change and loaded from it, when it exists, in
// place of the fixture, so that a test can run orvik several times against one desktop (launch,
// then list the windows). A fixture of the wrong shape is refused with the path of the
// offending member, e.g.
//   stand-in fixture: windows[1].elements[0].rect: expected an array of 4 integers
// Unknown sections and unknown members are refused too, so a misspelt name never goes unseen.
//
// Fixture sections, every one optional (null counts as absent):
//   "windows": [WINDOW...]  top-level windows in enumeration order; the visible ones are the
//       desktop root's children in the UI Automation tree (root: "Desktop 1", a pane).
//     WINDOW: {"hwnd": 100, "title": "...", "pid": 42, "thread": 7 (default: the pid),
//              "state": "normal"|"minimized"|"maximized", "visible": true,
//              "foreground": false, "focus_locked": false (ignores SetForegroundWindow),
//              "rect": [l, t, r, b], "elements": [ELEMENT...], "fill": [r, g, b] (its pixels
//              on the screen), "words": [{"text", "rect"}] (what the recogniser finds while it
//              is shown, relative to its top-left corner)}
//       The window's own element is named by its title and has the window's rectangle.
//     ELEMENT: {"name": "OK" (null: unreadable), "role": "button" or "control_type": 50000,
//               "rect": [l, t, r, b] (null or absent: unreadable), "enabled": true (null:
//               unreadable), "patterns": ["invoke", "value"],
//               "pattern_errors": {"invoke_cast"|"invoke"|"value_cast"|"set_value": HRESULT},
//               "value": "" (the Value pattern's text), "name_follows_value": false (an edit
//               whose name is its text), "focused": false (holds the keyboard focus of its
//               window), "on_invoke": [REACTION...], "on_enter": [REACTION...] (when Enter
//               is pressed while it has the focus), "children": [ELEMENT...]}
//     REACTION (what the application does when the element is invoked, clicked or gets Enter),
//       exactly one member:
//       {"add_element": ELEMENT, "parent": "NAME"}  appended to the element named NAME of the
//                                                   same window, or to the window itself
//       {"remove_element": "NAME"}                  the first element of that name in the window
//       {"set_name": "TEXT", "element": "NAME"}     renames the named element (default: itself)
//       {"add_window": WINDOW}                      opens a window; it takes the foreground
//                                                   unless it says "foreground": false
//       {"close_window": HWND | true}               closes that window, or its own (true)
//   "programs": ["C:\\Windows\\notepad.exe" | {"path": "...", "window": WINDOW}, ...]
//       Program files that exist. Launching one with a "window" opens that window with the new
//       process id; it takes the foreground unless it says "foreground": false, and gets a
//       fresh handle when it has none or when its handle is taken.
//   "search_path": ["C:\\Windows", ...]  folders searched for a bare program name.
//   "app_paths": {"current_user": {"tool.exe": "C:\\..."}, "local_machine": {...}}
//       App Paths registrations; a value that is not a string reads as no registration.
//   "clipboard": "text" | {"text": "...", "units": [UTF-16 units, no terminator added],
//                          "busy": true (held open by another program)}
//   "input": {"blocked": true}  SendInput inserts nothing.
//   "screen": {"left", "top", "width", "height" (the virtual screen input maps to; default
//              1920x1080 at 0,0), "fill": [r, g, b], "rects": [{"rect": [l, t, r, b],
//              "rgba": [r, g, b, a]}], "virtual": [l, t, r, b],
//              "duplication": "ok"|"black"|"unavailable"|"no_device"}
//       Pixels of the primary monitor (width x height, black unless filled), for capture; the
//       shown windows with a "fill" are painted on them, the foreground window on top.
//   "counters": {"pid": 1000, "hwnd": 65536}  the next process id and free window handle a
//       launch takes (saved states carry them on).
//   "ocr": {"words": [{"text": "OK", "rect": [l, t, r, b]}], "engine": "ok"|"missing"}
//       What the recogniser finds in any image, in the image's coordinates, together with the
//       shown windows' words placed at their windows (right for a whole-screen image).
//   "machine": {"build": "19045", "console_session": 1, ...}  facts the self-check reads; its
//       members are described in core/system/machine_standin.cpp.
//
// How the model behaves:
//   - SetForegroundWindow, ShowWindow and WM_CLOSE act on the model's windows: the foreground
//     is what the tree searches first; a minimized or closed window loses the foreground; a
//     closed window is gone with its elements.
//   - Typed characters go to the focused element of the foreground window, which edits like a
//     one-line edit control with its caret at the end (Ctrl+A selects all; Backspace and
//     Delete remove the selection, Backspace otherwise the last character; typing replaces the
//     selection). A left press activates the window under the pointer and focuses the element
//     there; released over the same element, it runs the element's "on_invoke" reactions, as
//     Invoke does. A disabled element takes neither focus nor clicks, and its Invoke and
//     SetValue fail with UIA_E_ELEMENTNOTENABLED. Enter runs the focused element's "on_enter"
//     reactions.
//   - Clipboard writes replace its text.
//   - Every change to windows or elements raises a WinEvent on the event bus, so that waiting
//     searches wake up.
// Effects ({"kind": ...}): "focus" {hwnd}, "show" {hwnd, state}, "close" {hwnd}, "invoke"
// {name}, "set_value" {name, value}, "move" {x, y}, "button" {button, down, x, y}, "key" {vk,
// down}, "text" {text}, "clipboard" {text}, "launch" {program, command_line, pid}, "ocr" {width,
// height, bgra0}.
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/standin/model.hpp"

namespace orvik::standin {

class Desktop {
 public:
  static Desktop& instance();

  // Replaces the model with one built from the fixture and clears the effects. A malformed
  // fixture is a broken test set-up: load stops the program with the member's path, try_load
  // returns that message and leaves the model as it was.
  void load(nlohmann::json fixture);
  Result<void, std::string> try_load(nlohmann::json fixture);
  // The fixture in a JSON file; the message names the file.
  Result<void, std::string> try_load_file(const std::string& path);
  // A copy of one top-level section of the loaded fixture (null when absent).
  nlohmann::json section(std::string_view name) const;
  // Increases with every load.
  uint64_t generation() const;

  // Records what was done ({"kind": "...", ...}).
  void record(nlohmann::json effect);
  std::vector<nlohmann::json> effects() const;

  // Saves the desktop to the file after every change from now on (empty: nowhere).
  void keep_state_in(std::string path);

  // The model, held for the caller's scope. Backends do all their work through it; never call
  // back into another backend while holding it. A changed model is saved when released.
  class Locked {
   public:
    Locked(Desktop& desktop) : desktop_(desktop), lock_(desktop.mutex_) {}
    ~Locked() { desktop_.save_if_changed(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    Model* operator->() { return &desktop_.model_; }
    Model& operator*() { return desktop_.model_; }

   private:
    Desktop& desktop_;
    std::lock_guard<std::mutex> lock_;
  };
  Locked lock() { return Locked(*this); }

 private:
  Desktop();
  void save_if_changed();  // with the lock held

  mutable std::mutex mutex_;
  nlohmann::json fixture_ = nlohmann::json::object();
  Model model_;
  uint64_t generation_ = 1;
  std::string state_path_;
};

// State of its own that a backend rebuilds from a fixture section whenever a new fixture is
// loaded:
//   static SectionState<Pointer> state("screen", &Pointer::from_fixture);
//   auto lock = state.lock(); lock->...
template <class T>
class SectionState {
 public:
  using Parser = T (*)(const nlohmann::json& section);
  SectionState(const char* name, Parser parse) : name_(name), parse_(parse) {}

  class Locked {
   public:
    Locked(std::unique_lock<std::mutex> lock, T& value) : lock_(std::move(lock)), value_(value) {}
    T* operator->() { return &value_; }
    T& operator*() { return value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T& value_;
  };

  Locked lock() {
    std::unique_lock lock(mutex_);
    const uint64_t generation = Desktop::instance().generation();
    if (generation != generation_) {
      value_ = parse_(Desktop::instance().section(name_));
      generation_ = generation;
    }
    return Locked(std::move(lock), value_);
  }

 private:
  const char* name_;
  Parser parse_;
  std::mutex mutex_;
  uint64_t generation_ = 0;
  T value_{};
};

}  // namespace orvik::standin
