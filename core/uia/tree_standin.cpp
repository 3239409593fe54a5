// The UI Automation tree of the stand-in desktop: a view of the model's windows and elements
// (core/standin/desktop.hpp documents the fixture). The desktop root's children are the visible
// windows in enumeration order; each window's element is named by its title and its children
// are its "elements". An element refers to its model element by id and reads it afresh on each
// call, so an element that is gone reads as unavailable, as with a real provider.
#include "core/standin/desktop.hpp"
#include "core/uia/tree.hpp"

namespace orvik::uia {
namespace {

using standin::kRootId;
using standin::Model;
using standin::Node;
using standin::NodeId;

// UIA_E_ELEMENTNOTAVAILABLE: what a call on an element that is gone reports.
constexpr uint32_t kElementNotAvailable = 0x80040201u;
// UIA_E_ELEMENTNOTENABLED: what Invoke and SetValue report on a disabled element.
constexpr uint32_t kElementNotEnabled = 0x80040200u;

// The first visible window at or after position `from`, as an element id.
NodeId visible_window_from(Model& model, size_t from) {
  for (size_t i = from; i < model.windows.size(); ++i) {
    if (model.windows[i].visible) return model.windows[i].node->id;
  }
  return 0;
}

class StandinElement final : public Element {
 public:
  explicit StandinElement(NodeId id) : id_(id) {}

  NodeId id() const { return id_; }

  ElementPtr clone() const override { return std::make_unique<StandinElement>(id_); }
  std::optional<std::string> current_name() const override {
    if (id_ == kRootId) return "Desktop 1";
    return read([](const Node& n) { return n.name; });
  }
  std::optional<int32_t> current_control_type() const override {
    if (id_ == kRootId) return kControlTypePane;
    return read([](const Node& n) { return n.control_type; });
  }
  std::optional<Rect> current_bounding_rect() const override {
    if (id_ == kRootId) return std::nullopt;
    return read([](const Node& n) { return n.rect; });
  }
  std::optional<bool> current_is_enabled() const override {
    if (id_ == kRootId) return true;
    return read([](const Node& n) { return n.enabled; });
  }

  PatternOutcome invoke() override {
    return pattern("invoke", [&](Model& model, Node& n) {
      model.record({{"kind", "invoke"}, {"name", n.name.value_or("")}});
      model.react(n.id);  // may remove n itself
    });
  }

  PatternOutcome set_value(std::string_view text) override {
    return pattern("value", [&](Model& model, Node& n) {
      model.record(
          {{"kind", "set_value"}, {"name", n.name.value_or("")}, {"value", std::string(text)}});
      model.set_text(n, std::string(text));
    });
  }

 private:
  template <class F>
  auto read(F f) const -> decltype(f(std::declval<const Node&>())) {
    auto model = standin::Desktop::instance().lock();
    const Node* n = model->node(id_);
    if (n == nullptr) return std::nullopt;
    return f(*n);
  }

  // Invoke ("invoke", "invoke_cast") or SetValue ("value", "value_cast", "set_value").
  template <class F>
  PatternOutcome pattern(std::string_view name, F done) {
    auto model = standin::Desktop::instance().lock();
    Node* n = model->node(id_);
    if (n == nullptr) return {PatternOutcome::Step::NoPattern, kElementNotAvailable};
    if (!(name == "invoke" ? n->invoke : n->value)) return {};
    const auto error = [&](std::string_view step) -> std::optional<uint32_t> {
      const auto it = n->pattern_errors.find(step);
      if (it == n->pattern_errors.end()) return std::nullopt;
      return it->second;
    };
    if (std::optional<uint32_t> code = error(std::string(name) + "_cast"))
      return {PatternOutcome::Step::CastFailed, *code};
    if (std::optional<uint32_t> code = error(name == "invoke" ? "invoke" : "set_value"))
      return {PatternOutcome::Step::CallFailed, *code};
    if (n->enabled == false) return {PatternOutcome::Step::CallFailed, kElementNotEnabled};
    done(*model, *n);
    return {PatternOutcome::Step::Done, 0};
  }

  NodeId id_;
};

NodeId id_of(const Element& element) {
  return static_cast<const StandinElement&>(element).id();
}

ElementPtr element_or_none(NodeId id) {
  return id == 0 ? nullptr : std::make_unique<StandinElement>(id);
}

class StandinWalker final : public TreeWalker {
 public:
  ElementPtr first_child(const Element& element) override {
    auto model = standin::Desktop::instance().lock();
    const NodeId id = id_of(element);
    if (id == kRootId) return element_or_none(visible_window_from(*model, 0));
    const Node* n = model->node(id);
    if (n == nullptr || n->children.empty()) return nullptr;
    return element_or_none(n->children.front()->id);
  }
  ElementPtr next_sibling(const Element& element) override {
    auto model = standin::Desktop::instance().lock();
    const Node* n = model->node(id_of(element));
    if (n == nullptr) return nullptr;
    if (n->parent == nullptr) {
      // A window: the next visible window; a hidden one has no place among the root's children.
      for (size_t i = 0; i < model->windows.size(); ++i) {
        const standin::Window& w = model->windows[i];
        if (w.node.get() == n)
          return w.visible ? element_or_none(visible_window_from(*model, i + 1)) : nullptr;
      }
      return nullptr;
    }
    if (n->index + 1 >= n->parent->children.size()) return nullptr;
    return element_or_none(n->parent->children[n->index + 1]->id);
  }
};

class StandinAutomation final : public Automation {
 public:
  CoreResult<ElementPtr> root_element() override {
    return ElementPtr(std::make_unique<StandinElement>(kRootId));
  }

  CoreResult<ElementPtr> element_from_handle(WindowHandle window) override {
    auto model = standin::Desktop::instance().lock();
    const standin::Window* w = model->window(window);
    if (w == nullptr) return Err(CoreError::from_com(kElementNotAvailable, ""));
    return ElementPtr(std::make_unique<StandinElement>(w->node->id));
  }

  // The foreground window lies on top of the others.
  ElementPtr element_from_point(Point point) override {
    auto model = standin::Desktop::instance().lock();
    const Node* hit = model->at(point);
    return hit == nullptr ? nullptr : std::make_unique<StandinElement>(hit->id);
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
