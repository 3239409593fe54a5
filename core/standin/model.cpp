#include "core/standin/model.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "core/uia/event_bus.hpp"

namespace orvik::standin {
namespace {

// Pre-order: a node is checked before its children, so a window's own element wins over a
// descendant of the same name; a node with no name never matches.
Node* find_in(Node& node, std::string_view name) {
  if (node.name == name) return &node;
  for (const auto& child : node.children) {
    if (Node* found = find_in(*child, name)) return found;
  }
  return nullptr;
}

Node* focused_in(Node& node) {
  if (node.focused) return &node;
  for (const auto& child : node.children) {
    if (Node* found = focused_in(*child)) return found;
  }
  return nullptr;
}

// The deepest element whose rectangle holds the point, first match in walker order.
Node* deepest_at(Node& node, Point point) {
  // Children without a rectangle are skipped, and descent follows the first child that holds the
  // point, so later overlapping siblings are never tried; a node none of whose children hold the
  // point is itself the result.
  for (const auto& child : node.children) {
    if (child->rect && child->rect->contains(point)) return deepest_at(*child, point);
  }
  return &node;
}

// Drops the node and its whole subtree from the id map; it must run before the owning pointers are
// destroyed, or the map would keep dangling entries.
void forget(std::unordered_map<NodeId, Node*>& nodes, const Node& node) {
  nodes.erase(node.id);
  for (const auto& child : node.children) forget(nodes, *child);
}

// A window shows when it is visible and not minimized.
bool shown(const Window& w) {
  return w.visible && w.state != "minimized";
}

int32_t offset(int32_t value, int32_t by) {
  // Adding in 64 bits cannot overflow; for example INT32_MAX + 10 clamps to INT32_MAX instead of
  // wrapping negative.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{value} + by, INT32_MIN, INT32_MAX));
}

}  // namespace

void Model::record(nlohmann::json effect) {
  // The line is written before `effect` is moved into the list, since the move leaves it unusable;
  // each effect is one JSON line.
  if (!effects_path.empty()) {
    std::ofstream out(effects_path, std::ios::binary | std::ios::app);
    out << effect.dump() << '\n';
  }
  effects.push_back(std::move(effect));
  dirty = true;
}

void Model::changed() {
  dirty = true;
  constexpr int32_t kObjectWindow = 0;  // OBJID_WINDOW
  uia::accept_winevent(kObjectWindow);
}

Window* Model::window(Handle hwnd) {
  const auto it =
      std::find_if(windows.begin(), windows.end(), [&](const Window& w) { return w.hwnd == hwnd; });
  return it == windows.end() ? nullptr : &*it;
}

Node* Model::node(NodeId id) {
  const auto it = nodes.find(id);
  return it == nodes.end() ? nullptr : it->second;
}

Node* Model::find(Handle hwnd, std::string_view name) {
  Window* w = window(hwnd);
  return w == nullptr ? nullptr : find_in(*w->node, name);
}

Node* Model::find(std::string_view name) {
  for (Window& w : windows) {
    if (Node* found = find_in(*w.node, name)) return found;
  }
  return nullptr;
}

Node* Model::at(Point point) {
  // The first pass looks only at the foreground window, the second at the others in enumeration
  // order, so the foreground window wins wherever it sits in `windows`.
  for (const bool foreground_pass : {true, false}) {
    for (Window& w : windows) {
      if ((w.hwnd == foreground) != foreground_pass) continue;
      if (!shown(w)) continue;
      if (w.node->rect && w.node->rect->contains(point)) return deepest_at(*w.node, point);
    }
  }
  return nullptr;
}

Node* Model::focused() {
  Window* w = window(foreground);
  return w == nullptr ? nullptr : focused_in(*w->node);
}

const std::vector<uint8_t>& Model::pixels() {
  std::vector<const Window*> painted;  // bottom first
  // Walking backwards paints the last window in enumeration order first, so earlier windows end up
  // above later ones; the foreground window is skipped here and appended last to be painted over
  // all.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    if (shown(*it) && it->fill && it->hwnd != foreground) painted.push_back(&*it);
  }
  if (const Window* top = window(foreground); top != nullptr && shown(*top) && top->fill) {
    painted.push_back(top);
  }
  // With nothing to paint, the bare screen is returned and `composed` is left as it was.
  if (painted.empty()) return rgba;
  composed = rgba;
  for (const Window* w : painted) {
    const Rect r = w->node->rect.value_or(Rect{});
    // Both loops are clipped to the screen, so off-screen parts are skipped; each pixel's three
    // fill bytes go at (y * width + x) * 4, so x 2, y 1, width 10 writes bytes 48 to 50 and leaves
    // the fourth byte from `rgba`.
    for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, screen_height); ++y) {
      for (int32_t x = std::max(r.left, 0); x < std::min(r.right, screen_width); ++x) {
        std::copy(w->fill->begin(), w->fill->end(),
                  &composed[(static_cast<size_t>(y) * screen_width + x) * 4]);
      }
    }
  }
  return composed;
}

std::vector<OcrText> Model::words() {
  // Fixture words come first and unchanged; a window word at left 5 in a window at left 100 lands
  // at 105.
  std::vector<OcrText> all = ocr_words;
  for (const Window& w : windows) {
    if (!shown(w)) continue;
    const Rect origin = w.node->rect.value_or(Rect{});
    for (const OcrText& word : w.words) {
      all.push_back(
          {word.text,
           Rect{offset(word.rect.left, origin.left), offset(word.rect.top, origin.top),
                offset(word.rect.right, origin.left), offset(word.rect.bottom, origin.top)}});
    }
  }
  return all;
}

void Model::close(Handle hwnd) {
  Window* w = window(hwnd);
  if (w == nullptr) return;
  // The id map is cleared before the erase destroys the window's tree, and foreground drops to 0
  // so that focused() returns null.
  forget(nodes, *w->node);
  std::erase_if(windows, [&](const Window& each) { return each.hwnd == hwnd; });
  if (foreground == hwnd) foreground = 0;
  changed();
}

void Model::remove(Node& node) {
  Node* parent = node.parent;
  if (parent == nullptr) return;  // a window's own element goes with its window
  forget(nodes, node);
  // The erase destroys `node`, so it must not be used after this line; later siblings shift down,
  // and indices are renumbered to keep each equal to its position.
  parent->children.erase(parent->children.begin() + static_cast<ptrdiff_t>(node.index));
  for (size_t i = 0; i < parent->children.size(); ++i) parent->children[i]->index = i;
  changed();
}

// Sets the parent and the last position only; it neither touches `nodes` nor calls changed().
Node& Model::adopt(Node& parent, std::unique_ptr<Node> child) {
  child->parent = &parent;
  child->index = parent.children.size();
  parent.children.push_back(std::move(child));
  return *parent.children.back();
}

void Model::set_text(Node& node, std::string text) {
  node.text = std::move(text);
  if (node.name_follows_value) node.name = node.text;
  changed();
}

void Model::react(NodeId id, Trigger trigger) {
  const Node* invoked = node(id);
  if (invoked == nullptr) return;
  // The handle is taken now because a reaction may destroy the invoked element.
  const Handle hwnd = invoked->window;
  // A reaction may remove the element itself: work on a copy of the list.
  const std::vector<nlohmann::json> reactions =
      trigger == Trigger::Invoke ? invoked->on_invoke : invoked->on_enter;
  // Each reaction is recognised by the first of these keys it contains; one with none of them is
  // ignored.
  for (const nlohmann::json& r : reactions) {
    if (r.contains("add_element")) {
      Window* w = window(hwnd);
      if (w == nullptr) continue;
      Node* parent =
          r.contains("parent") ? find(hwnd, r["parent"].get<std::string>()) : w->node.get();
      if (parent != nullptr) adopt(*parent, element(r["add_element"], hwnd));
    } else if (r.contains("remove_element")) {
      if (Node* gone = find(hwnd, r["remove_element"].get<std::string>())) remove(*gone);
    } else if (r.contains("set_name")) {
      // Looked up again by id, so an element removed by an earlier reaction gives null and the
      // name is not set.
      Node* target = r.contains("element") ? find(hwnd, r["element"].get<std::string>()) : node(id);
      if (target != nullptr) target->name = r["set_name"].get<std::string>();
    } else if (r.contains("add_window")) {
      open(r["add_window"], std::nullopt);
    } else if (r.contains("close_window")) {
      // true closes the invoking window; any other value is read as a window handle.
      close(r["close_window"] == true ? hwnd : r["close_window"].get<Handle>());
    }
  }
  // Raised once whenever the list is not empty, even if no reaction applied.
  if (!reactions.empty()) changed();
}

}  // namespace orvik::standin
