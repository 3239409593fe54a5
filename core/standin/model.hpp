#pragma once
// The state of the stand-in desktop and what the system and its applications do to it. Held
// and locked by Desktop (desktop.hpp, which also documents the fixture); the backends act on it.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/geometry.hpp"
#include "core/result.hpp"

namespace orvik::standin {

using Handle = uint64_t;
using NodeId = uint64_t;

// The desktop root element's id; every other element's id is larger.
inline constexpr NodeId kRootId = 1;

// One UI Automation element: a window's own element or one of its descendants.
struct Node {
  NodeId id = 0;
  Handle window = 0;  // the top-level window it belongs to
  std::optional<std::string> name;
  std::optional<int32_t> control_type;
  std::optional<Rect> rect;
  std::optional<bool> enabled;
  bool invoke = false;
  bool value = false;
  std::string text;  // the Value pattern's text
  bool name_follows_value = false;
  bool focused = false;
  std::map<std::string, uint32_t, std::less<>> pattern_errors;
  std::vector<nlohmann::json> on_invoke;  // checked reactions to Invoke or a click
  std::vector<nlohmann::json> on_enter;   // checked reactions to Enter while focused
  Node* parent = nullptr;                 // null for a window's own element
  size_t index = 0;                       // position among the parent's children
  std::vector<std::unique_ptr<Node>> children;
};

struct OcrText {
  std::string text;
  Rect rect;
};

struct Window {
  Handle hwnd = 0;
  uint32_t pid = 0;
  uint32_t thread = 0;
  std::string state = "normal";
  bool visible = true;
  bool focus_locked = false;
  std::unique_ptr<Node> node;                  // named by the title, with the window's rectangle
  std::optional<std::array<uint8_t, 3>> fill;  // its pixels on the screen
  std::vector<OcrText> words;                  // relative to its top-left corner
};

struct Program {
  std::string path;
  nlohmann::json window;  // the checked window it opens; null for none
};

struct Model {
  // Windows and elements.
  std::vector<Window> windows;  // enumeration order
  Handle foreground = 0;
  std::unordered_map<NodeId, Node*> nodes;  // every live element but the root

  // Launch.
  std::vector<Program> programs;
  std::vector<std::string> search_path;
  nlohmann::json app_paths = nlohmann::json::object();
  uint32_t next_pid = 1000;
  Handle next_hwnd = 0x10000;

  // Clipboard: the raw text block, terminator included; nothing when there is no text.
  std::optional<std::u16string> clipboard;
  bool clipboard_busy = false;

  // Input.
  int32_t input_left = 0, input_top = 0, input_width = 1920, input_height = 1080;
  bool input_blocked = false;
  Point pointer;
  NodeId pressed = 0;         // the element under the left button's press
  char16_t pending_high = 0;  // a high surrogate typed alone, waiting for its pair
  bool control_down = false;
  bool all_selected = false;  // Ctrl+A in the focused element

  // Screen pixels and text recognition.
  int32_t screen_width = 0, screen_height = 0;
  Rect virtual_screen;
  std::vector<uint8_t> rgba;  // without the windows' own pixels
  std::string duplication = "ok";
  std::vector<OcrText> ocr_words;
  bool ocr_engine = true;

  std::vector<uint8_t> composed;  // pixels() with windows painted

  std::vector<nlohmann::json> effects;
  std::string effects_path;  // where effects are appended as JSON lines; empty: nowhere

  nlohmann::json source;  // the fixture the model was built from
  bool dirty = false;     // changed since it was built or last saved

  // Builds a model from a fixture; the error names the offending member's path.
  static Result<Model, std::string> from_fixture(const nlohmann::json& fixture);
  // The fixture of the model as it is now: loading it gives the same desktop.
  nlohmann::json to_fixture() const;

  void record(nlohmann::json effect);
  // Raises the WinEvent the system raises when windows or elements change (foreground, focus,
  // show, state, value, structure), so that waiting searches wake up.
  void changed();

  Window* window(Handle hwnd);
  Node* node(NodeId id);
  // The first element, depth first, of that exact name in the window (its own element too).
  Node* find(Handle hwnd, std::string_view name);
  // The first element of that exact name in any window, for tests.
  Node* find(std::string_view name);
  // The element a click at the point lands on: the deepest under it in the foreground window,
  // else in the first window, in order, that holds it.
  Node* at(Point point);
  // The element of the foreground window that holds the keyboard focus.
  Node* focused();

  // The primary monitor's pixels as shown now: the screen with every shown window that has
  // pixels of its own painted on it, the foreground window on top.
  const std::vector<uint8_t>& pixels();
  // What the recogniser finds: the fixture's words and those of every shown window.
  std::vector<OcrText> words();

  void close(Handle hwnd);
  void remove(Node& node);
  Node& adopt(Node& parent, std::unique_ptr<Node> child);
  void set_text(Node& node, std::string text);
  // Checked fixture data: a window (its handle replaced when 0 or taken) and an element.
  Window& open(const nlohmann::json& window, std::optional<uint32_t> pid);
  std::unique_ptr<Node> element(const nlohmann::json& element, Handle window);
  // What the application does when the element is invoked or clicked, or gets Enter.
  enum class Trigger : uint8_t { Invoke, Enter };
  void react(NodeId id, Trigger trigger = Trigger::Invoke);
};

}  // namespace orvik::standin
