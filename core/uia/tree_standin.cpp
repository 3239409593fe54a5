// The UI Automation tree of the stand-in desktop. The "windows" section of the fixture gives
// the top-level windows; each is a window element (name = title) whose children are its
// "elements". The desktop root's children are the visible windows in fixture order.
//
// Element fields: "name", "control_type" (or "role"), "rect" ([l,t,r,b]; null or absent:
// unreadable), "enabled" (default true; null: unreadable), "patterns" (["invoke", "value"]),
// "pattern_errors" ({"invoke_cast"|"invoke"|"value_cast"|"set_value": HRESULT}), "children".
#include <map>

#include "core/standin/desktop.hpp"
#include "core/uia/tree.hpp"

namespace orvik::uia {
namespace {

using nlohmann::json;

// UIA_E_ELEMENTNOTAVAILABLE: what ElementFromHandle reports for a window that is gone.
constexpr uint32_t kElementNotAvailable = 0x80040201u;

struct Node {
  std::optional<std::string> name;
  std::optional<int32_t> control_type;
  std::optional<Rect> rect;
  std::optional<bool> enabled;
  bool invoke = false;
  bool value = false;
  std::map<std::string, uint32_t, std::less<>> pattern_errors;
  std::vector<std::unique_ptr<Node>> children;
  const Node* parent = nullptr;
  size_t index = 0;  // position among the parent's children
};

struct Tree {
  Node root;
  std::map<WindowHandle, const Node*> windows;                  // every window, shown or not
  std::vector<std::pair<WindowHandle, const Node*>> pointable;  // visible, not minimized
  std::vector<std::unique_ptr<Node>> hidden;
};

std::optional<Rect> parse_rect(const json& value) {
  if (!value.is_array() || value.size() != 4) return std::nullopt;
  return Rect{value[0].get<int32_t>(), value[1].get<int32_t>(), value[2].get<int32_t>(),
              value[3].get<int32_t>()};
}

void adopt(Node& parent, std::unique_ptr<Node> child) {
  child->parent = &parent;
  child->index = parent.children.size();
  parent.children.push_back(std::move(child));
}

std::unique_ptr<Node> parse_element(const json& e) {
  auto node = std::make_unique<Node>();
  if (e.contains("name") && e["name"].is_string()) node->name = e["name"].get<std::string>();
  if (e.contains("control_type") && e["control_type"].is_number_integer()) {
    node->control_type = e["control_type"].get<int32_t>();
  } else if (e.contains("role") && e["role"].is_string()) {
    node->control_type = control_type_for_role(e["role"].get<std::string>()).value_or(0);
  }
  node->rect = parse_rect(e.value("rect", json()));
  const json enabled = e.value("enabled", json(true));
  if (enabled.is_boolean()) node->enabled = enabled.get<bool>();
  for (const json& p : e.value("patterns", json::array())) {
    node->invoke |= p == "invoke";
    node->value |= p == "value";
  }
  const json errors = e.value("pattern_errors", json::object());
  for (const auto& [step, code] : errors.items()) node->pattern_errors[step] = code.get<uint32_t>();
  for (const json& child : e.value("children", json::array())) adopt(*node, parse_element(child));
  return node;
}

std::shared_ptr<const Tree> parse_tree(const json& section) {
  auto tree = std::make_shared<Tree>();
  tree->root.name = "Desktop 1";
  tree->root.control_type = kControlTypePane;
  tree->root.enabled = true;
  for (const json& w : section.is_array() ? section : json::array()) {
    auto node = std::make_unique<Node>();
    node->name = w.value("title", "");
    node->control_type = kControlTypeWindow;
    node->rect = parse_rect(w.value("rect", json()));
    node->enabled = true;
    for (const json& e : w.value("elements", json::array())) adopt(*node, parse_element(e));

    const WindowHandle hwnd = w.value("hwnd", WindowHandle{0});
    const bool visible = w.value("visible", true);
    const bool minimized = w.value("state", "normal") == "minimized";
    if (visible && !minimized) tree->pointable.emplace_back(hwnd, node.get());
    tree->windows[hwnd] = node.get();
    if (visible) {
      adopt(tree->root, std::move(node));
    } else {
      tree->hidden.push_back(std::move(node));  // reachable by handle only
    }
  }
  return tree;
}

struct TreeState {
  std::shared_ptr<const Tree> tree = std::make_shared<Tree>();
  static TreeState from_fixture(const json& section) { return {parse_tree(section)}; }
};

std::shared_ptr<const Tree> current_tree() {
  static standin::SectionState<TreeState> state("windows", &TreeState::from_fixture);
  return state.lock()->tree;
}

class StandinElement final : public Element {
 public:
  StandinElement(std::shared_ptr<const Tree> tree, const Node* node)
      : tree_(std::move(tree)), node_(node) {}

  const Node& node() const { return *node_; }
  const std::shared_ptr<const Tree>& tree() const { return tree_; }

  ElementPtr clone() const override { return std::make_unique<StandinElement>(tree_, node_); }
  std::optional<std::string> current_name() const override { return node_->name; }
  std::optional<int32_t> current_control_type() const override { return node_->control_type; }
  std::optional<Rect> current_bounding_rect() const override { return node_->rect; }
  std::optional<bool> current_is_enabled() const override { return node_->enabled; }

  PatternOutcome invoke() override {
    if (!node_->invoke) return {};
    if (std::optional<uint32_t> code = error("invoke_cast"))
      return {PatternOutcome::Step::CastFailed, *code};
    if (std::optional<uint32_t> code = error("invoke"))
      return {PatternOutcome::Step::CallFailed, *code};
    standin::Desktop::instance().record({{"kind", "invoke"}, {"name", node_->name.value_or("")}});
    return {PatternOutcome::Step::Done, 0};
  }

  PatternOutcome set_value(std::string_view text) override {
    if (!node_->value) return {};
    if (std::optional<uint32_t> code = error("value_cast"))
      return {PatternOutcome::Step::CastFailed, *code};
    if (std::optional<uint32_t> code = error("set_value"))
      return {PatternOutcome::Step::CallFailed, *code};
    standin::Desktop::instance().record(
        {{"kind", "set_value"}, {"name", node_->name.value_or("")}, {"value", std::string(text)}});
    return {PatternOutcome::Step::Done, 0};
  }

 private:
  std::optional<uint32_t> error(std::string_view step) const {
    const auto it = node_->pattern_errors.find(step);
    if (it == node_->pattern_errors.end()) return std::nullopt;
    return it->second;
  }

  std::shared_ptr<const Tree> tree_;
  const Node* node_;
};

const StandinElement& standin(const Element& element) {
  return static_cast<const StandinElement&>(element);
}

class StandinWalker final : public TreeWalker {
 public:
  ElementPtr first_child(const Element& element) override {
    const StandinElement& e = standin(element);
    if (e.node().children.empty()) return nullptr;
    return std::make_unique<StandinElement>(e.tree(), e.node().children.front().get());
  }
  ElementPtr next_sibling(const Element& element) override {
    const StandinElement& e = standin(element);
    const Node* parent = e.node().parent;
    if (parent == nullptr || e.node().index + 1 >= parent->children.size()) return nullptr;
    return std::make_unique<StandinElement>(e.tree(), parent->children[e.node().index + 1].get());
  }
};

// The deepest element whose rectangle holds the point, first match in walker order.
const Node* deepest_at(const Node& node, Point point) {
  for (const auto& child : node.children) {
    if (child->rect && child->rect->contains(point)) return deepest_at(*child, point);
  }
  return &node;
}

class StandinAutomation final : public Automation {
 public:
  CoreResult<ElementPtr> root_element() override {
    std::shared_ptr<const Tree> tree = current_tree();
    const Node* root = &tree->root;
    return ElementPtr(std::make_unique<StandinElement>(std::move(tree), root));
  }

  CoreResult<ElementPtr> element_from_handle(WindowHandle window) override {
    std::shared_ptr<const Tree> tree = current_tree();
    const auto it = tree->windows.find(window);
    if (it == tree->windows.end()) return Err(CoreError::from_com(kElementNotAvailable, ""));
    const Node* node = it->second;
    return ElementPtr(std::make_unique<StandinElement>(std::move(tree), node));
  }

  // The foreground window lies on top of the others.
  ElementPtr element_from_point(Point point) override {
    std::shared_ptr<const Tree> tree = current_tree();
    const WindowHandle top = foreground_window();
    for (const bool foreground_pass : {true, false}) {
      for (const auto& [hwnd, window] : tree->pointable) {
        if ((hwnd == top) != foreground_pass) continue;
        if (window->rect && window->rect->contains(point)) {
          return std::make_unique<StandinElement>(tree, deepest_at(*window, point));
        }
      }
    }
    return nullptr;
  }

  CoreResult<std::unique_ptr<TreeWalker>> control_view_walker() override {
    return std::unique_ptr<TreeWalker>(std::make_unique<StandinWalker>());
  }
};

}  // namespace

CoreResult<ComGuard> ComGuard::init_mta() {
  return ComGuard();
}
ComGuard::~ComGuard() = default;

CoreResult<std::unique_ptr<Automation>> create_automation() {
  return std::unique_ptr<Automation>(std::make_unique<StandinAutomation>());
}

}  // namespace orvik::uia
