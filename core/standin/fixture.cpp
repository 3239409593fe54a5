// Builds the stand-in model from a fixture, checking its shape as it goes: a member of the
// wrong type, an unknown member or an out-of-range number stops the build with the member's
// path. The format is documented in desktop.hpp.
#include <algorithm>
#include <array>
#include <atomic>
#include <initializer_list>
#include <limits>

#include "core/standin/model.hpp"
#include "core/text/unicode.hpp"
#include "core/uia/tree.hpp"

namespace orvik::standin {
namespace {

using nlohmann::json;

// Thrown only inside this file and caught by Model::from_fixture.
struct FixtureError {
  // The full text "path: problem", for example "windows[0].pid: expected an integer from 0 to
  // 4294967295".
  std::string message;
};

// A null value with static lifetime that operator[] binds to for missing members. At keeps a
// reference, so the value it refers to has to outlive it.
const json kNull;

// Ids are never reused, not even by the next fixture, so that an element handed out before a
// load reads as gone afterwards instead of as some other element.
NodeId fresh_id() {
  // Counting starts just after kRootId. The counter is atomic, so callers on different threads
  // each get a distinct id.
  static std::atomic<NodeId> next{kRootId + 1};
  return next++;
}

// One member of the fixture and its path, e.g. windows[1].elements[0].rect.
class At {
 public:
  // Stores a reference, not a copy, so the JSON value must outlive this At and every At derived
  // from it.
  At(const json& value, std::string path) : v_(value), path_(std::move(path)) {}

  const json& json_value() const { return v_; }
  bool absent() const { return v_.is_null(); }

  // At the root the path is empty and the message reads "the fixture: …", for example "the
  // fixture: expected an object".
  [[noreturn]] void fail(std::string_view what) const {
    throw FixtureError{(path_.empty() ? std::string("the fixture") : path_) + ": " +
                       std::string(what)};
  }
  [[noreturn]] void expected(std::string_view what) const { fail("expected " + std::string(what)); }

  // An object whose members are all among `known`.
  const At& object(std::initializer_list<std::string_view> known) const {
    if (!v_.is_object()) expected("an object");
    for (const auto& [key, value] : v_.items()) {
      if (std::find(known.begin(), known.end(), key) == known.end()) {
        // The error names the unknown member's own path, for example
        // "windows[1].elements[1].colour: unknown member".
        At(value, join(key)).fail("unknown member");
      }
    }
    return *this;
  }
  // A missing key still yields an At with the joined path, bound to kNull. Absence is tested
  // later, and any error still names the member, for example "window: unknown member".
  At operator[](std::string_view key) const {
    const auto it = v_.find(key);
    return At(it == v_.end() ? kNull : *it, join(key));
  }
  std::vector<At> items() const {
    if (!v_.is_array()) expected("an array");
    std::vector<At> out;
    for (size_t i = 0; i < v_.size(); ++i)
      out.emplace_back(v_[i], path_ + "[" + std::to_string(i) + "]");
    return out;
  }
  // Absent (or null) reads as an empty array.
  std::vector<At> items_or_none() const { return absent() ? std::vector<At>() : items(); }

  std::string string() const {
    if (!v_.is_string()) expected("a string");
    return v_.get<std::string>();
  }
  std::string string_or(std::string fallback) const { return absent() ? fallback : string(); }
  std::string one_of(std::initializer_list<std::string_view> choices, std::string fallback) const {
    // Absent returns the fallback. Anything else must be a string among the choices; otherwise the
    // message lists the choices quoted and comma-separated in the given order.
    if (absent()) return fallback;
    if (v_.is_string() &&
        std::find(choices.begin(), choices.end(), v_.get<std::string>()) != choices.end()) {
      return v_.get<std::string>();
    }
    std::string list;
    for (const std::string_view choice : choices) {
      list += (list.empty() ? "" : ", ") + ("\"" + std::string(choice) + "\"");
    }
    expected("one of " + list);
  }
  bool boolean_or(bool fallback) const {
    if (absent()) return fallback;
    if (!v_.is_boolean()) expected("true or false");
    return v_.get<bool>();
  }
  // Unsigned JSON numbers are only checked against max, since they cannot be negative. Floats fail
  // is_number_integer, so {"top": 0.5} gives "screen.top: expected an integer". The bare wording
  // is used only for the full int32 range; other ranges are spelled out.
  int64_t integer(int64_t min, int64_t max) const {
    const bool fits =
        v_.is_number_unsigned()
            ? v_.get<uint64_t>() <= static_cast<uint64_t>(max)
            : v_.is_number_integer() && v_.get<int64_t>() >= min && v_.get<int64_t>() <= max;
    if (!fits) {
      if (min == std::numeric_limits<int32_t>::min() && max == std::numeric_limits<int32_t>::max())
        expected("an integer");
      expected("an integer from " + std::to_string(min) + " to " + std::to_string(max));
    }
    return v_.get<int64_t>();
  }
  int32_t int32_or(int32_t fallback) const {
    return absent() ? fallback
                    : static_cast<int32_t>(integer(std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max()));
  }
  uint32_t uint32_or(uint32_t fallback) const {
    return absent() ? fallback
                    : static_cast<uint32_t>(integer(0, std::numeric_limits<uint32_t>::max()));
  }
  // Window handles: any unsigned 64-bit value.
  uint64_t handle_or(uint64_t fallback) const {
    if (absent()) return fallback;
    if (v_.is_number_unsigned()) return v_.get<uint64_t>();
    return static_cast<uint64_t>(integer(0, std::numeric_limits<int64_t>::max()));
  }
  Rect rect() const {
    // Each corner must fit in int32, so {0, 0, 1, 5000000000} fails just as a 3-element array
    // does.
    const auto is_int32 = [](const json& n) {
      return n.is_number_integer() && (n.is_number_unsigned() ? n.get<uint64_t>() <= INT32_MAX
                                                              : n.get<int64_t>() >= INT32_MIN &&
                                                                    n.get<int64_t>() <= INT32_MAX);
    };
    if (!v_.is_array() || v_.size() != 4 || !std::all_of(v_.begin(), v_.end(), is_int32)) {
      expected("an array of 4 integers");
    }
    return {v_[0].get<int32_t>(), v_[1].get<int32_t>(), v_[2].get<int32_t>(), v_[3].get<int32_t>()};
  }
  std::optional<Rect> rect_or_none() const {
    return absent() ? std::nullopt : std::optional<Rect>(rect());
  }
  // [r, g, b] or [r, g, b, a]; the alpha is not used.
  std::array<uint8_t, 3> colour() const {
    const auto is_byte = [](const json& n) {
      return n.is_number_integer() &&
             !(n.is_number_unsigned() ? n.get<uint64_t>() > 255
                                      : n.get<int64_t>() < 0 || n.get<int64_t>() > 255);
    };
    // Each channel must be an integer from 0 to 255. A fourth value is checked too but dropped
    // from the result.
    if (!v_.is_array() || v_.size() < 3 || v_.size() > 4 ||
        !std::all_of(v_.begin(), v_.end(), is_byte)) {
      expected("an array of 3 or 4 integers from 0 to 255");
    }
    return {v_[0].get<uint8_t>(), v_[1].get<uint8_t>(), v_[2].get<uint8_t>()};
  }

 private:
  std::string join(std::string_view key) const {
    // Members of the root get no leading dot: "clipboard", not ".clipboard".
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
  }

  const json& v_;
  std::string path_;
};

// Declared ahead because parse_element checks reactions, and check_reaction in turn parses
// elements and windows.
void check_reaction(const At& r);

// Each word allows only "text" and "rect", and both are required. A missing rect reads as null and
// fails as "…rect: expected an array of 4 integers".
std::vector<OcrText> parse_words(const At& words) {
  std::vector<OcrText> out;
  for (const At& w : words.items_or_none()) {
    w.object({"text", "rect"});
    out.push_back({w["text"].string(), w["rect"].rect()});
  }
  return out;
}

// Rewrites the window handle on a node and all its descendants; open needs this after it replaces
// a window's handle.
void assign_window(Node& node, Handle hwnd) {
  node.window = hwnd;
  for (const auto& child : node.children) assign_window(*child, hwnd);
}

// Checks the member names, gives the node a fresh id, registers it in m.nodes and then parses its
// children recursively into it. The caller receives ownership of the subtree.
std::unique_ptr<Node> parse_element(Model& m, const At& e, Handle window) {
  e.object({"name", "control_type", "role", "rect", "enabled", "patterns", "pattern_errors",
            "value", "name_follows_value", "focused", "on_invoke", "on_enter", "children"});
  auto node = std::make_unique<Node>();
  node->id = fresh_id();
  node->window = window;
  if (!e["name"].absent()) node->name = e["name"].string();
  if (!e["control_type"].absent()) {
    // control_type takes precedence over role. A role that control_type_for_role does not know
    // leaves control type 0.
    node->control_type = e["control_type"].int32_or(0);
  } else if (!e["role"].absent()) {
    node->control_type = uia::control_type_for_role(e["role"].string()).value_or(0);
  }
  node->rect = e["rect"].rect_or_none();
  const At enabled = e["enabled"];
  // "enabled" is set when a value is given or the key is missing, which means true. An explicit
  // null leaves it unset, matching the null that element_json writes for an unset value.
  if (!enabled.json_value().is_null() || !e.json_value().contains("enabled")) {
    node->enabled = enabled.boolean_or(true);
  }
  for (const At& p : e["patterns"].items_or_none()) {
    // An entry outside the two names fails. A null entry falls back to "" and sets neither flag.
    const std::string pattern = p.one_of({"invoke", "value"}, "");
    node->invoke |= pattern == "invoke";
    node->value |= pattern == "value";
  }
  if (const At errors = e["pattern_errors"]; !errors.absent()) {
    // Only these four keys are allowed, each holding an integer from 0 to 4294967295 keyed by
    // pattern name.
    errors.object({"invoke_cast", "invoke", "value_cast", "set_value"});
    for (const auto& item : errors.json_value().items()) {
      node->pattern_errors[item.key()] = errors[item.key()].uint32_or(0);
    }
  }
  node->text = e["value"].string_or("");
  node->name_follows_value = e["name_follows_value"].boolean_or(false);
  // When the name follows the value, the value text replaces any "name" given, so {"value":
  // "draft"} gives the name "draft".
  if (node->name_follows_value) node->name = node->text;
  node->focused = e["focused"].boolean_or(false);
  // Reactions are checked now but stored as raw JSON, to be built when the invoke or Enter
  // happens.
  for (const At& r : e["on_invoke"].items_or_none()) {
    check_reaction(r);
    node->on_invoke.push_back(r.json_value());
  }
  for (const At& r : e["on_enter"].items_or_none()) {
    check_reaction(r);
    node->on_enter.push_back(r.json_value());
  }
  // The node is registered before its children are parsed, so parents appear in m.nodes ahead of
  // their descendants.
  m.nodes[node->id] = node.get();
  for (const At& child : e["children"].items_or_none()) {
    m.adopt(*node, parse_element(m, child, window));
  }
  return node;
}

// Foreground is returned beside the window so that each caller decides whether it becomes the
// model's foreground.
struct ParsedWindow {
  Window window;
  bool foreground = false;
};

// foreground_by_default is false for windows listed in the fixture and true for windows opened
// later, which therefore take the foreground unless they say otherwise.
ParsedWindow parse_window(Model& m, const At& w, bool foreground_by_default) {
  w.object({"hwnd", "title", "pid", "thread", "state", "visible", "foreground", "focus_locked",
            "rect", "elements", "fill", "words"});
  ParsedWindow parsed;
  Window& window = parsed.window;
  window.hwnd = w["hwnd"].handle_or(0);
  window.pid = w["pid"].uint32_or(0);
  // The thread defaults to the pid already read, for example pid 10 gives thread 10.
  window.thread = w["thread"].uint32_or(window.pid);
  window.state = w["state"].one_of({"normal", "minimized", "maximized"}, "normal");
  window.visible = w["visible"].boolean_or(true);
  window.focus_locked = w["focus_locked"].boolean_or(false);
  parsed.foreground = w["foreground"].boolean_or(foreground_by_default);
  // The window's own node roots its element tree; it carries the title as its name and the window
  // control type.
  window.node = std::make_unique<Node>();
  Node& node = *window.node;
  node.id = fresh_id();
  node.window = window.hwnd;
  node.name = w["title"].string_or("");
  node.control_type = uia::kControlTypeWindow;
  node.rect = w["rect"].rect_or_none();
  node.enabled = true;
  m.nodes[node.id] = &node;
  for (const At& e : w["elements"].items_or_none()) {
    m.adopt(node, parse_element(m, e, window.hwnd));
  }
  if (!w["fill"].absent()) window.fill = w["fill"].colour();
  window.words = parse_words(w["words"]);
  return parsed;
}

// Reactions are kept as checked JSON and built when they happen; building them into a scratch
// model checks them now.
void check_reaction(const At& r) {
  r.object({"add_element", "parent", "remove_element", "set_name", "element", "add_window",
            "close_window"});
  const std::vector<std::string_view> actions = {"add_element", "remove_element", "set_name",
                                                 "add_window", "close_window"};
  // Exactly one action key must be present. "parent" and "element" are modifiers that are valid
  // only beside "add_element" and "set_name" respectively.
  const auto count = std::count_if(actions.begin(), actions.end(),
                                   [&](std::string_view a) { return r.json_value().contains(a); });
  if (count != 1) {
    r.expected(
        "one of \"add_element\", \"remove_element\", \"set_name\", \"add_window\", "
        "\"close_window\"");
  }
  // Parsed nodes go into a scratch model that is discarded, although they still use up ids from
  // fresh_id.
  Model scratch;
  if (!r["add_element"].absent()) parse_element(scratch, r["add_element"], 0);
  if (!r["parent"].absent()) {
    if (r["add_element"].absent()) r["parent"].fail("only with \"add_element\"");
    r["parent"].string();
  }
  if (!r["remove_element"].absent()) r["remove_element"].string();
  if (!r["set_name"].absent()) r["set_name"].string();
  if (!r["element"].absent()) {
    if (r["set_name"].absent()) r["element"].fail("only with \"set_name\"");
    r["element"].string();
  }
  if (!r["add_window"].absent()) parse_window(scratch, r["add_window"], true);
  // close_window accepts true or an integer handle, and a negative integer fails in handle_or.
  if (const At close = r["close_window"]; !close.absent() && close.json_value() != true) {
    if (!close.json_value().is_number_integer()) close.expected("a window handle or true");
    close.handle_or(0);
  }
}

// The duplicate check runs after the whole window has been parsed, so errors inside the window are
// reported first. Handle 0 is exempt from the check, and when several windows claim foreground the
// last one wins.
void parse_windows(Model& m, const At& section) {
  for (const At& w : section.items_or_none()) {
    ParsedWindow parsed = parse_window(m, w, false);
    const Handle hwnd = parsed.window.hwnd;
    if (hwnd != 0 && m.window(hwnd) != nullptr) {
      w["hwnd"].fail("window handle " + std::to_string(hwnd) + " is already taken");
    }
    if (parsed.foreground) m.foreground = hwnd;
    m.windows.push_back(std::move(parsed.window));
  }
}

// A string entry is a program with a null window. An object's window is validated in a scratch
// model but stored as raw JSON for a later launch.
void parse_programs(Model& m, const At& root) {
  for (const At& p : root["programs"].items_or_none()) {
    if (p.json_value().is_string()) {
      m.programs.push_back({p.string(), json()});
      continue;
    }
    if (!p.json_value().is_object()) p.expected("a program path or an object");
    p.object({"path", "window"});
    Program program{p["path"].string(), p["window"].json_value()};
    if (!p["window"].absent()) {
      Model scratch;
      parse_window(scratch, p["window"], true);
    }
    m.programs.push_back(std::move(program));
  }
  for (const At& dir : root["search_path"].items_or_none()) m.search_path.push_back(dir.string());
  if (const At app_paths = root["app_paths"]; !app_paths.absent()) {
    app_paths.object({"current_user", "local_machine"});
    // The hives are kept as given; only their being objects is checked.
    m.app_paths = app_paths.json_value();
    // Values of any type: the registry may hold a value that is not a string.
    for (const char* hive : {"current_user", "local_machine"}) {
      if (const At names = app_paths[hive]; !names.absent() && !names.json_value().is_object()) {
        names.expected("an object");
      }
    }
  }
}

void parse_clipboard(Model& m, const At& clipboard) {
  // Appends a terminating zero unit, so "kept" is stored as u"kept" plus u'\0'.
  const auto text_block = [](const std::string& text) { return text::utf8_to_utf16(text) + u'\0'; };
  if (clipboard.absent()) return;
  if (clipboard.json_value().is_string()) {
    m.clipboard = text_block(clipboard.string());
    return;
  }
  if (!clipboard.json_value().is_object()) clipboard.expected("a string or an object");
  clipboard.object({"text", "units", "busy"});
  m.clipboard_busy = clipboard["busy"].boolean_or(false);
  if (!clipboard["text"].absent()) m.clipboard = text_block(clipboard["text"].string());
  // When both are present, "units" replaces "text". Units are stored exactly as listed, with no
  // terminator added.
  if (!clipboard["units"].absent()) {
    std::u16string units;
    for (const At& u : clipboard["units"].items()) {
      units += static_cast<char16_t>(u.integer(0, 0xFFFF));
    }
    m.clipboard = units;
  }
}

// The width and height are read twice. Input defaults to 1920 by 1080, while the screen defaults
// to 0 by 0, so a fixture without sizes gets no pixels but still a full input area.
void parse_screen(Model& m, const At& screen) {
  if (screen.absent()) return;
  screen.object({"left", "top", "width", "height", "fill", "rects", "virtual", "duplication"});
  constexpr int64_t kMaxSide = 16384;
  m.input_left = screen["left"].int32_or(0);
  m.input_top = screen["top"].int32_or(0);
  const auto side = [&](const char* name, int32_t fallback) {
    const At at = screen[name];
    return at.absent() ? fallback : static_cast<int32_t>(at.integer(0, kMaxSide));
  };
  m.input_width = side("width", 1920);
  m.input_height = side("height", 1080);
  m.screen_width = side("width", 0);
  m.screen_height = side("height", 0);
  m.duplication = screen["duplication"].one_of({"ok", "black", "unavailable", "no_device"}, "ok");
  m.virtual_screen = {0, 0, m.screen_width, m.screen_height};
  if (!screen["virtual"].absent()) m.virtual_screen = screen["virtual"].rect();

  const int32_t w = m.screen_width;
  const int32_t h = m.screen_height;
  // Every byte starts at 255. paint copies only three channels, so alpha stays 255 everywhere.
  m.rgba.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 255);
  const auto paint = [&](Rect r, std::array<uint8_t, 3> colour) {
    // Clips to the screen, so {-5, 0, 3, 2} on a 10-by-10 screen paints {0, 0, 3, 2}. A rect
    // entirely outside it ends with right ≤ left and paints nothing.
    r = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, w), std::min(r.bottom, h)};
    for (int32_t y = r.top; y < r.bottom; ++y) {
      for (int32_t x = r.left; x < r.right; ++x) {
        // Pixel (x, y) starts at byte (y·w + x)·4, so (3, 2) on a width of 10 starts at byte 92.
        std::copy(colour.begin(), colour.end(), &m.rgba[(static_cast<size_t>(y) * w + x) * 4]);
      }
    }
  };
  paint({0, 0, w, h},
        screen["fill"].absent() ? std::array<uint8_t, 3>{0, 0, 0} : screen["fill"].colour());
  for (const At& r : screen["rects"].items_or_none()) {
    r.object({"rect", "rgba"});
    paint(r["rect"].rect(), r["rgba"].colour());
  }
}

// The self-check's facts are read by their own backend (core/system/machine_standin.cpp);
// checked here so that a wrong one is named, not thrown.
void check_machine(const At& machine) {
  if (machine.absent()) return;
  machine.object({"build", "console_session", "dpi_aware", "dpi", "monitors"});
  if (!machine["build"].absent()) machine["build"].string();
  machine["console_session"].uint32_or(0);
  machine["dpi_aware"].boolean_or(false);
  machine["dpi"].int32_or(0);
  if (const At monitors = machine["monitors"]; !monitors.absent()) {
    const std::vector<At> values = monitors.items();
    // Exactly three values, each of which must fit in int32.
    if (values.size() != 3) monitors.expected("an array of 3 integers");
    for (const At& v : values) v.int32_or(0);
  }
}

void parse_ocr(Model& m, const At& ocr) {
  if (ocr.absent()) return;
  ocr.object({"words", "engine"});
  // Any engine value other than "ok" that passes one_of ("missing") sets ocr_engine to false.
  m.ocr_engine = ocr["engine"].one_of({"ok", "missing"}, "ok") == "ok";
  m.ocr_words = parse_words(ocr["words"]);
}

}  // namespace

// Checks the top-level member names, then parses each section in a fixed order into a new Model,
// which is returned only if every check passed. Counters come last, so they override the defaults
// that the sections leave in m.
Result<Model, std::string> Model::from_fixture(const json& fixture) {
  try {
    const At root(fixture, "");
    root.object({"windows", "programs", "search_path", "app_paths", "clipboard", "input", "screen",
                 "ocr", "counters", "machine"});
    Model m;
    // The raw fixture is kept so that to_fixture can carry forward the sections it does not
    // rebuild.
    m.source = fixture;
    parse_windows(m, root["windows"]);
    parse_programs(m, root);
    parse_clipboard(m, root["clipboard"]);
    if (const At input = root["input"]; !input.absent()) {
      input.object({"blocked"});
      m.input_blocked = input["blocked"].boolean_or(false);
    }
    parse_screen(m, root["screen"]);
    parse_ocr(m, root["ocr"]);
    check_machine(root["machine"]);
    if (const At counters = root["counters"]; !counters.absent()) {
      counters.object({"pid", "hwnd"});
      m.next_pid = counters["pid"].uint32_or(m.next_pid);
      m.next_hwnd = counters["hwnd"].handle_or(m.next_hwnd);
    }
    return m;
  } catch (const FixtureError& e) {
    return Err(e.message);
  } catch (const json::exception& e) {
    // Every member is checked before it is read; this only keeps a slip from escaping.
    return Err(std::string("the fixture: ") + e.what());
  }
}

namespace {

json rect_json(const std::optional<Rect>& r) {
  // A missing rect is written as null, which parses back as absent.
  return r ? json::array({r->left, r->top, r->right, r->bottom}) : json();
}

json words_json(const std::vector<OcrText>& words) {
  json out = json::array();
  for (const OcrText& w : words) out.push_back({{"text", w.text}, {"rect", rect_json(w.rect)}});
  return out;
}

// Writes an element in the form parse_element reads, using control_type rather than role. An unset
// name or enabled is written as null, so reloading leaves it unset again.
json element_json(const Node& n) {
  json e = {{"name", n.name ? json(*n.name) : json()},
            {"rect", rect_json(n.rect)},
            {"enabled", n.enabled ? json(*n.enabled) : json()},
            {"patterns", json::array()},
            {"value", n.text},
            {"name_follows_value", n.name_follows_value},
            {"focused", n.focused},
            {"on_invoke", n.on_invoke},
            {"on_enter", n.on_enter},
            {"children", json::array()}};
  if (n.control_type) e["control_type"] = *n.control_type;
  if (n.invoke) e["patterns"].push_back("invoke");
  if (n.value) e["patterns"].push_back("value");
  if (!n.pattern_errors.empty()) e["pattern_errors"] = n.pattern_errors;
  for (const auto& child : n.children) e["children"].push_back(element_json(*child));
  return e;
}

}  // namespace

// Starts from the loaded source, so sections that are not rebuilt here, such as screen and ocr,
// stay as they were loaded. Windows, clipboard and counters are rewritten from the current state,
// which lets a reload continue where this model stopped.
json Model::to_fixture() const {
  json fixture = source;
  json& all = fixture["windows"] = json::array();
  for (const Window& w : windows) {
    json window = {{"hwnd", w.hwnd},
                   {"title", w.node->name.value_or("")},
                   {"pid", w.pid},
                   {"thread", w.thread},
                   {"state", w.state},
                   {"visible", w.visible},
                   {"foreground", foreground != 0 && w.hwnd == foreground},
                   {"focus_locked", w.focus_locked},
                   {"rect", rect_json(w.node->rect)},
                   {"elements", json::array()},
                   {"words", words_json(w.words)}};
    for (const auto& e : w.node->children) window["elements"].push_back(element_json(*e));
    if (w.fill) window["fill"] = *w.fill;
    all.push_back(std::move(window));
  }
  fixture.erase("clipboard");
  if (clipboard || clipboard_busy) {
    json units = json::array();
    // Units are written as stored, including the terminator added at parse, so "units" reloads to
    // the identical clipboard.
    for (const char16_t u : clipboard.value_or(u"")) units.push_back(static_cast<uint16_t>(u));
    fixture["clipboard"] = {{"busy", clipboard_busy}};
    if (clipboard) fixture["clipboard"]["units"] = std::move(units);
  }
  fixture["counters"] = {{"pid", next_pid}, {"hwnd", next_hwnd}};
  return fixture;
}

// Builds a window that takes the foreground by default. A given pid overrides the described one
// and also becomes the thread unless a thread is described. changed() runs only after the window
// has been added.
Window& Model::open(const json& described, std::optional<uint32_t> pid) {
  ParsedWindow parsed = parse_window(*this, At(described, ""), true);
  Window& window = parsed.window;
  if (pid) {
    window.pid = *pid;
    if (!described.contains("thread")) window.thread = *pid;
  }
  if (window.hwnd == 0 || this->window(window.hwnd) != nullptr) {
    while (this->window(next_hwnd) != nullptr) ++next_hwnd;
    window.hwnd = next_hwnd++;
    // The element nodes were parsed with the old handle and must be updated to the new one.
    assign_window(*window.node, window.hwnd);
  }
  if (parsed.foreground) foreground = window.hwnd;
  windows.push_back(std::move(window));
  changed();
  return windows.back();
}

// Builds a reaction's element and registers its nodes in this model; the caller receives the
// subtree and attaches it to a parent.
std::unique_ptr<Node> Model::element(const json& described, Handle window) {
  return parse_element(*this, At(described, ""), window);
}

}  // namespace orvik::standin
