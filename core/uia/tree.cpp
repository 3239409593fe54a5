#include "core/uia/tree.hpp"

#include <algorithm>
#include <array>

#include "core/system/windows.hpp"
#include "core/text/unicode.hpp"

namespace orvik::uia {
namespace {

constexpr int32_t kFirstControlType = 50000;

// Control types 50000..50038 in id order.
constexpr std::array<std::string_view, 39> kRoleNames{
    "button",     "calendar", "checkbox", "combobox",    "edit",     "hyperlink",   "image",
    "listitem",   "list",     "menu",     "menubar",     "menuitem", "progressbar", "radiobutton",
    "scrollbar",  "slider",   "spinner",  "statusbar",   "tab",      "tabitem",     "text",
    "toolbar",    "tooltip",  "tree",     "treeitem",    "custom",   "group",       "thumb",
    "datagrid",   "dataitem", "document", "splitbutton", "window",   "pane",        "header",
    "headeritem", "table",    "titlebar", "separator",
};

constexpr std::array<std::string_view, 17> kInteractiveRoles{
    "button",  "checkbox", "combobox", "edit",        "hyperlink",   "listitem",
    "list",    "menu",     "menuitem", "radiobutton", "tab",         "tabitem",
    "toolbar", "treeitem", "dataitem", "document",    "splitbutton",
};

// Visits the children of `element` in walker order until `visit` returns true (found) or
// `keep_going` says the shared budget is spent. A failing walker call ends the children.
template <class Visit, class KeepGoing>
void for_each_child(const Element& element, TreeWalker& walker, Visit visit, KeepGoing keep_going) {
  ElementPtr child = walker.first_child(element);
  while (child) {
    if (visit(*child)) return;
    if (!keep_going()) return;
    child = walker.next_sibling(*child);
  }
}

template <class Walk>
CoreResult<ElementPtr> search_from(CoreResult<ElementPtr> root, Automation& automation, Walk walk) {
  if (!root) return Err(std::move(root).error());
  CoreResult<std::unique_ptr<TreeWalker>> walker = automation.control_view_walker();
  if (!walker) return Err(std::move(walker).error());
  return walk(**root, **walker);
}

CoreResult<ElementPtr> name_search(Automation& automation, CoreResult<ElementPtr> root,
                                   std::string_view name) {
  const std::string needle = text::to_lower(name);
  return search_from(std::move(root), automation, [&](const Element& from, TreeWalker& walker) {
    uint32_t budget = kSearchBudget;
    return CoreResult<ElementPtr>(walk_find_name(from, needle, walker, 0, budget));
  });
}

CoreResult<ElementPtr> role_search(Automation& automation, CoreResult<ElementPtr> root,
                                   std::string_view role) {
  return search_from(std::move(root), automation, [&](const Element& from, TreeWalker& walker) {
    uint32_t budget = kSearchBudget;
    ElementPtr fallback;
    ElementPtr exact = walk_find_role(from, role, walker, 0, budget, fallback);
    return CoreResult<ElementPtr>(exact ? std::move(exact) : std::move(fallback));
  });
}

// The window stage first; its errors are dropped and the desktop stage decides.
template <class InWindow, class OnDesktop>
CoreResult<ElementPtr> foreground_then_desktop(WindowHandle window, InWindow in_window,
                                               OnDesktop on_desktop) {
  if (window != 0) {
    CoreResult<ElementPtr> found = in_window(window);
    if (found && *found) return found;
  }
  return on_desktop();
}

void collect_from(const Element& root, std::vector<ElementRecord>& records, TreeWalker& walker) {
  uint32_t budget = kDescribeBudget;
  collect_elements(root, records, 0, walker, budget);
}

}  // namespace

WindowHandle foreground_window() {
  return windows::system_window_backend().foreground();
}

std::string_view role_name(int32_t control_type) {
  const int64_t index = static_cast<int64_t>(control_type) - kFirstControlType;
  if (index < 0 || index >= static_cast<int64_t>(kRoleNames.size())) return "unknown";
  return kRoleNames[static_cast<size_t>(index)];
}

std::optional<int32_t> control_type_for_role(std::string_view role) {
  const auto it = std::find(kRoleNames.begin(), kRoleNames.end(), role);
  if (it == kRoleNames.end()) return std::nullopt;
  return kFirstControlType + static_cast<int32_t>(it - kRoleNames.begin());
}

bool is_interactive_role(std::string_view role) {
  return std::find(kInteractiveRoles.begin(), kInteractiveRoles.end(), role) !=
         kInteractiveRoles.end();
}

bool roles_compatible(std::string_view queried, std::string_view element_role) {
  return (queried == "list" && element_role == "listitem") ||
         (queried == "edit" && element_role == "document") ||
         (queried == "tab" && element_role == "tabitem");
}

std::string element_name(const Element& element) {
  return element.current_name().value_or("");
}
int32_t element_control_type(const Element& element) {
  return element.current_control_type().value_or(0);
}
std::optional<Rect> element_rect(const Element& element) {
  return element.current_bounding_rect();
}
bool element_is_enabled(const Element& element) {
  return element.current_is_enabled().value_or(false);
}

ElementPtr walk_find_name(const Element& element, std::string_view lowered_needle,
                          TreeWalker& walker, uint32_t depth, uint32_t& budget) {
  if (budget == 0 || depth > kMaxDepth) return nullptr;
  --budget;
  if (text::to_lower(element_name(element)).find(lowered_needle) != std::string::npos) {
    return element.clone();
  }
  ElementPtr found;
  for_each_child(
      element, walker,
      [&](const Element& child) {
        found = walk_find_name(child, lowered_needle, walker, depth + 1, budget);
        return found != nullptr;
      },
      [&] { return budget != 0; });
  return found;
}

ElementPtr walk_find_role(const Element& element, std::string_view role, TreeWalker& walker,
                          uint32_t depth, uint32_t& budget, ElementPtr& fallback) {
  if (budget == 0 || depth > kMaxDepth) return nullptr;
  --budget;
  const std::string_view own = role_name(element_control_type(element));
  if (own == role) return element.clone();
  if (!fallback && roles_compatible(role, own)) fallback = element.clone();
  ElementPtr found;
  for_each_child(
      element, walker,
      [&](const Element& child) {
        found = walk_find_role(child, role, walker, depth + 1, budget, fallback);
        return found != nullptr;
      },
      [&] { return budget != 0; });
  return found;
}

CoreResult<ElementPtr> find_by_name_in_window(Automation& automation, WindowHandle window,
                                              std::string_view name) {
  return name_search(automation, automation.element_from_handle(window), name);
}

CoreResult<ElementPtr> find_by_role_in_window(Automation& automation, WindowHandle window,
                                              std::string_view role) {
  return role_search(automation, automation.element_from_handle(window), role);
}

CoreResult<ElementPtr> find_by_name_on_desktop(Automation& automation, std::string_view name) {
  return name_search(automation, automation.root_element(), name);
}

CoreResult<ElementPtr> find_by_role_on_desktop(Automation& automation, std::string_view role) {
  return role_search(automation, automation.root_element(), role);
}

CoreResult<ElementPtr> find_by_name(Automation& automation, WindowHandle foreground,
                                    std::string_view name) {
  return foreground_then_desktop(
      foreground,
      [&](WindowHandle window) { return find_by_name_in_window(automation, window, name); },
      [&] { return find_by_name_on_desktop(automation, name); });
}

CoreResult<ElementPtr> find_by_role(Automation& automation, WindowHandle foreground,
                                    std::string_view role) {
  return foreground_then_desktop(
      foreground,
      [&](WindowHandle window) { return find_by_role_in_window(automation, window, role); },
      [&] { return find_by_role_on_desktop(automation, role); });
}

CoreResult<ElementPtr> find_by_name(Automation& automation, std::string_view name) {
  return find_by_name(automation, foreground_window(), name);
}

CoreResult<ElementPtr> find_by_role(Automation& automation, std::string_view role) {
  return find_by_role(automation, foreground_window(), role);
}

ElementPtr element_from_point(Automation& automation, Point point) {
  return automation.element_from_point(point);
}

void collect_elements(const Element& element, std::vector<ElementRecord>& records, uint32_t depth,
                      TreeWalker& walker, uint32_t& budget) {
  if (records.size() >= kRecordLimit || depth > kMaxDepth || budget == 0) return;
  --budget;
  const std::string_view role = role_name(element_control_type(element));
  if (is_interactive_role(role)) {
    std::string name = element_name(element);
    if (!name.empty()) {
      if (std::optional<Rect> rect = element_rect(element)) {
        records.push_back({std::move(name), std::string(role), *rect, element_is_enabled(element)});
      }
    }
  }
  for_each_child(
      element, walker,
      [&](const Element& child) {
        collect_elements(child, records, depth + 1, walker, budget);
        return false;
      },
      [&] { return records.size() < kRecordLimit && budget != 0; });
}

CoreResult<ElementPtr> resolve_describe_root(Automation& automation, TreeWalker& walker,
                                             std::optional<std::string_view> title) {
  return resolve_describe_root(automation, walker, windows::process_windows(), title);
}

CoreResult<ElementPtr> resolve_describe_root(Automation& automation, TreeWalker& walker,
                                             windows::WindowManager& windows,
                                             std::optional<std::string_view> title) {
  CoreResult<ElementPtr> root = automation.root_element();
  if (!root) return root;
  if (!title) return root;

  const std::string needle = text::to_lower(*title);
  ElementPtr match;
  for_each_child(
      **root, walker,
      [&](const Element& child) {
        if (text::to_lower(element_name(child)).find(needle) == std::string::npos) return false;
        match = child.clone();
        return true;
      },
      [] { return true; });
  if (match) return match;

  const std::vector<windows::WindowRecord> matches =
      windows::windows_matching(windows.list_windows(), needle);
  if (!matches.empty()) {
    const windows::WindowRecord& window = matches.front();
    if (window.state == "minimized") return Err(CoreError::window_minimized(window.title));
    return automation.element_from_handle(window.hwnd);
  }
  return Err(CoreError::process_not_found(std::string(*title)));
}

CoreResult<std::vector<ElementRecord>> describe_window(Automation& automation,
                                                       std::optional<std::string_view> title) {
  return describe_window(automation, windows::process_windows(), title);
}

CoreResult<std::vector<ElementRecord>> describe_window(Automation& automation,
                                                       windows::WindowManager& windows,
                                                       std::optional<std::string_view> title) {
  CoreResult<std::unique_ptr<TreeWalker>> walker = automation.control_view_walker();
  if (!walker) return Err(std::move(walker).error());
  CoreResult<ElementPtr> root = resolve_describe_root(automation, **walker, windows, title);
  if (!root) return Err(std::move(root).error());
  std::vector<ElementRecord> records;
  collect_from(**root, records, **walker);
  return records;
}

CoreResult<std::vector<ElementRecord>> describe_foreground(Automation& automation) {
  return describe_foreground(automation, windows::process_windows(), foreground_window());
}

CoreResult<std::vector<ElementRecord>> describe_foreground(Automation& automation,
                                                           windows::WindowManager& windows,
                                                           WindowHandle window) {
  if (window == 0) return describe_window(automation, windows, std::nullopt);
  CoreResult<ElementPtr> element = automation.element_from_handle(window);
  if (!element) return Err(std::move(element).error());
  CoreResult<std::unique_ptr<TreeWalker>> walker = automation.control_view_walker();
  if (!walker) return Err(std::move(walker).error());
  std::vector<ElementRecord> records;
  collect_from(**element, records, **walker);
  return records;
}

}  // namespace orvik::uia
