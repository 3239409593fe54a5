#pragma once
// The program's view of the UI Automation tree: the COM apartment guard, the automation object,
// the role vocabulary, searches by name and role, the point lookup and the collecting walk.
//
// The walks and their rules are portable; the system calls sit behind the small interfaces
// below (Element, TreeWalker, Automation), implemented with COM in tree_win32.cpp and over the
// stand-in desktop in tree_standin.cpp.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/geometry.hpp"

namespace orvik::windows {
class WindowManager;
}

namespace orvik::uia {

using WindowHandle = uint64_t;

// Walk limits.
inline constexpr uint32_t kMaxDepth = 50;
inline constexpr uint32_t kSearchBudget = 3000;
inline constexpr uint32_t kDescribeBudget = 6000;
inline constexpr size_t kRecordLimit = 500;

inline constexpr int32_t kControlTypeButton = 50000;
inline constexpr int32_t kControlTypeComboBox = 50003;
inline constexpr int32_t kControlTypeEdit = 50004;
inline constexpr int32_t kControlTypeDocument = 50030;
inline constexpr int32_t kControlTypeWindow = 50032;
inline constexpr int32_t kControlTypePane = 50033;

// "button" for 50000 ... "separator" for 50038; "unknown" for every other id.
std::string_view role_name(int32_t control_type);
// The control type of a role name; nothing for "unknown" and unknown names.
std::optional<int32_t> control_type_for_role(std::string_view role);
bool is_interactive_role(std::string_view role);
// A queried role that also accepts a related element role ("list" takes "listitem", ...).
bool roles_compatible(std::string_view queried, std::string_view element_role);

// What a pattern call did, step by step; the background actions turn it into errors.
struct PatternOutcome {
  enum class Step : uint8_t {
    NoPattern,   // the element does not offer the pattern (or the lookup failed)
    CastFailed,  // the pattern object did not give the pattern interface
    CallFailed,  // Invoke or SetValue failed
    Done,
  };
  Step step = Step::NoPattern;
  uint32_t status = 0;  // the failing HRESULT for CastFailed and CallFailed
};

// An owned reference to one element. Raw reads give nothing when the call fails.
class Element {
 public:
  virtual ~Element() = default;
  virtual std::unique_ptr<Element> clone() const = 0;
  virtual std::optional<std::string> current_name() const = 0;
  virtual std::optional<int32_t> current_control_type() const = 0;
  virtual std::optional<Rect> current_bounding_rect() const = 0;
  virtual std::optional<bool> current_is_enabled() const = 0;
  virtual PatternOutcome invoke() = 0;
  virtual PatternOutcome set_value(std::string_view text) = 0;
};
using ElementPtr = std::unique_ptr<Element>;

// The control view walker. Nothing when the call fails or there is no such element.
class TreeWalker {
 public:
  virtual ~TreeWalker() = default;
  virtual ElementPtr first_child(const Element& element) = 0;
  virtual ElementPtr next_sibling(const Element& element) = 0;
};

// The automation object (IUIAutomation of CUIAutomation8). A success always holds an element:
// a call that succeeds without one is reported as a failure.
class Automation {
 public:
  virtual ~Automation() = default;
  virtual CoreResult<ElementPtr> root_element() = 0;
  virtual CoreResult<ElementPtr> element_from_handle(WindowHandle window) = 0;
  virtual ElementPtr element_from_point(Point point) = 0;
  virtual CoreResult<std::unique_ptr<TreeWalker>> control_view_walker() = 0;
};

// The calling thread joined to COM in the multithreaded apartment, left on destruction. Must
// outlive every COM object obtained while it lives.
class [[nodiscard]] ComGuard {
 public:
  static CoreResult<ComGuard> init_mta();
  ComGuard(ComGuard&& other) noexcept : joined_(std::exchange(other.joined_, false)) {}
  ComGuard& operator=(ComGuard&&) = delete;
  ComGuard(const ComGuard&) = delete;
  ~ComGuard();

 private:
  ComGuard() = default;
  bool joined_ = true;
};

CoreResult<std::unique_ptr<Automation>> create_automation();

struct ElementRecord {
  std::string name;
  std::string role;
  Rect rect;
  bool enabled = false;
  friend bool operator==(const ElementRecord&, const ElementRecord&) = default;
};

// Getters that never fail; the failure values are "", 0, nothing and false.
std::string element_name(const Element& element);
int32_t element_control_type(const Element& element);
std::optional<Rect> element_rect(const Element& element);
bool element_is_enabled(const Element& element);

// Searches: the first match under the foreground window, else the first from the desktop
// root. A null element means nothing matched. Without a `foreground` they read the
// process's foreground window themselves.
CoreResult<ElementPtr> find_by_name(Automation& automation, std::string_view name);
CoreResult<ElementPtr> find_by_role(Automation& automation, std::string_view role);
CoreResult<ElementPtr> find_by_name(Automation& automation, WindowHandle foreground,
                                    std::string_view name);
CoreResult<ElementPtr> find_by_role(Automation& automation, WindowHandle foreground,
                                    std::string_view role);
CoreResult<ElementPtr> find_by_name_in_window(Automation& automation, WindowHandle window,
                                              std::string_view name);
CoreResult<ElementPtr> find_by_role_in_window(Automation& automation, WindowHandle window,
                                              std::string_view role);
CoreResult<ElementPtr> find_by_name_on_desktop(Automation& automation, std::string_view name);
CoreResult<ElementPtr> find_by_role_on_desktop(Automation& automation, std::string_view role);

// Depth-first walks in walker order, sharing `budget` over the whole walk.
ElementPtr walk_find_name(const Element& element, std::string_view lowered_needle,
                          TreeWalker& walker, uint32_t depth, uint32_t& budget);
ElementPtr walk_find_role(const Element& element, std::string_view role, TreeWalker& walker,
                          uint32_t depth, uint32_t& budget, ElementPtr& fallback);

// Nothing when the lookup fails.
ElementPtr element_from_point(Automation& automation, Point point);

// The interactive, named elements with a readable rectangle, in pre-order. The overloads
// without a window manager or foreground handle use the process's.
CoreResult<std::vector<ElementRecord>> describe_window(Automation& automation,
                                                       std::optional<std::string_view> title);
CoreResult<std::vector<ElementRecord>> describe_window(Automation& automation,
                                                       windows::WindowManager& windows,
                                                       std::optional<std::string_view> title);
CoreResult<std::vector<ElementRecord>> describe_foreground(Automation& automation);
CoreResult<std::vector<ElementRecord>> describe_foreground(Automation& automation,
                                                           windows::WindowManager& windows,
                                                           WindowHandle foreground);
CoreResult<ElementPtr> resolve_describe_root(Automation& automation, TreeWalker& walker,
                                             std::optional<std::string_view> title);
CoreResult<ElementPtr> resolve_describe_root(Automation& automation, TreeWalker& walker,
                                             windows::WindowManager& windows,
                                             std::optional<std::string_view> title);
void collect_elements(const Element& element, std::vector<ElementRecord>& records, uint32_t depth,
                      TreeWalker& walker, uint32_t& budget);

// The foreground window (GetForegroundWindow); 0 when there is none.
WindowHandle foreground_window();

}  // namespace orvik::uia
