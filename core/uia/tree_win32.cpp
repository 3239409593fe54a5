// UI Automation through COM: the apartment guard, the automation object, elements, the
// control view walker and the two patterns.
#include <uiautomation.h>

#include <cstdio>

#include "core/system/win32_error.hpp"
#include "core/text/unicode.hpp"
#include "core/uia/com_ids.hpp"
#include "core/uia/tree.hpp"
#include "core/win32/handles.hpp"

namespace orvik::uia {
namespace {

using win32::Bstr;
using win32::ComPtr;

using namespace com_ids;

// The description the failing call left in the thread's error information, else the system's
// message for the status; trailing white space removed either way.
std::string com_message(HRESULT hr) {
  // GetErrorInfo hands the thread's error object to the caller and clears it. S_FALSE means none
  // was set, so only S_OK with a non-null object is read.
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.GetAddressOf()) == S_OK && info) {
    Bstr description;
    // An empty description falls through to the system's message for the status.
    if (SUCCEEDED(info->GetDescription(description.put())) && !description.view().empty()) {
      return std::string(text::trim_end_white_space(text::utf16_to_utf8(description.view())));
    }
  }
  return win32::system_message(static_cast<uint32_t>(hr));
}

CoreError com_failure(HRESULT hr) {
  // The status bits are kept unchanged as an unsigned code, so failing HRESULTs become codes at or
  // above 0x80000000.
  return CoreError::from_com(static_cast<uint32_t>(hr), com_message(hr));
}

// A call that succeeds without an object counts as a failure with status 0.
template <class T>
CoreResult<ComPtr<T>> com_object(HRESULT hr, ComPtr<T> object) {
  // A failed status wins even when an object came back. A success with a null object gives code 0
  // and an empty message, so a successful result never holds a null pointer.
  if (FAILED(hr)) return Err(com_failure(hr));
  if (!object) return Err(CoreError::from_com(0, ""));
  return object;
}

// Wraps one IUIAutomationElement. The property getters turn any failed COM call into nullopt
// rather than an error. The two pattern actions report the step that ended them: the lookup, the
// cast or the call.
class ComElement final : public Element {
 public:
  explicit ComElement(ComPtr<IUIAutomationElement> element) : element_(std::move(element)) {}

  // Copying the ComPtr adds a reference, so the clone and this wrapper hold the same element and
  // each can be destroyed on its own.
  ElementPtr clone() const override { return std::make_unique<ComElement>(element_); }

  std::optional<std::string> current_name() const override {
    Bstr name;
    // A successful call that leaves the BSTR null gives an empty view, so the result is an empty
    // name rather than nullopt.
    if (FAILED(element_->get_CurrentName(name.put()))) return std::nullopt;
    return text::utf16_to_utf8(name.view());
  }

  std::optional<int32_t> current_control_type() const override {
    CONTROLTYPEID type = 0;
    if (FAILED(element_->get_CurrentControlType(&type))) return std::nullopt;
    return static_cast<int32_t>(type);
  }

  std::optional<Rect> current_bounding_rect() const override {
    RECT r{};
    if (FAILED(element_->get_CurrentBoundingRectangle(&r))) return std::nullopt;
    // The four edges are passed through as left, top, right and bottom, not converted to a width
    // and height.
    return Rect{static_cast<int32_t>(r.left), static_cast<int32_t>(r.top),
                static_cast<int32_t>(r.right), static_cast<int32_t>(r.bottom)};
  }

  std::optional<bool> current_is_enabled() const override {
    BOOL enabled = FALSE;
    if (FAILED(element_->get_CurrentIsEnabled(&enabled))) return std::nullopt;
    return enabled != FALSE;
  }

  PatternOutcome invoke() override {
    ComPtr<IUIAutomationInvokePattern> pattern;
    // Any outcome other than Done is returned unchanged, so callers can tell a missing pattern
    // from a failed cast.
    if (PatternOutcome failed = pattern_as(kInvokePatternId, kIidInvokePattern, pattern);
        failed.step != PatternOutcome::Step::Done) {
      return failed;
    }
    return finish(pattern->Invoke());
  }

  PatternOutcome set_value(std::string_view text) override {
    ComPtr<IUIAutomationValuePattern> pattern;
    if (PatternOutcome failed = pattern_as(kValuePatternId, kIidValuePattern, pattern);
        failed.step != PatternOutcome::Step::Done) {
      return failed;
    }
    // The text goes through UTF-16 into a BSTR that carries its length, so embedded NULs and
    // surrogate pairs reach SetValue intact.
    const std::u16string wide = text::utf8_to_utf16(text);
    Bstr value{std::u16string_view(wide)};
    return finish(pattern->SetValue(value.get()));
  }

  // Returns the raw pointer without adding a reference. It stays valid only while this wrapper
  // lives.
  IUIAutomationElement* get() const { return element_.Get(); }

 private:
  // Done means `out` holds the pattern interface.
  template <class T>
  PatternOutcome pattern_as(PATTERNID id, const GUID& iid, ComPtr<T>& out) {
    ComPtr<IUnknown> object;
    // A failed lookup and a null object both give the value-initialized outcome, with no status
    // kept.
    if (FAILED(element_->GetCurrentPattern(id, object.GetAddressOf())) || !object) return {};
    const HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(out.GetAddressOf()));
    if (FAILED(hr)) return {PatternOutcome::Step::CastFailed, static_cast<uint32_t>(hr)};
    // A QueryInterface that succeeds but leaves `out` null is reported as a cast failure with
    // E_POINTER.
    if (!out) return {PatternOutcome::Step::CastFailed, static_cast<uint32_t>(E_POINTER)};
    return {PatternOutcome::Step::Done, 0};
  }

  static PatternOutcome finish(HRESULT hr) {
    if (FAILED(hr)) return {PatternOutcome::Step::CallFailed, static_cast<uint32_t>(hr)};
    return {PatternOutcome::Step::Done, 0};
  }

  ComPtr<IUIAutomationElement> element_;
};

// The element must be a ComElement, because static_cast does no check.
IUIAutomationElement* com(const Element& element) {
  return static_cast<const ComElement&>(element).get();
}

// Used where an element may be absent. A failed call and a missing element both become null, and
// the status is dropped.
ElementPtr wrap(HRESULT hr, ComPtr<IUIAutomationElement> element) {
  if (FAILED(hr) || !element) return nullptr;
  return std::make_unique<ComElement>(std::move(element));
}

// Used where an element must exist. A failure carries the COM status and message, and a null
// element gives status 0.
CoreResult<ElementPtr> wrap_required(HRESULT hr, ComPtr<IUIAutomationElement> element) {
  CoreResult<ComPtr<IUIAutomationElement>> checked = com_object(hr, std::move(element));
  if (!checked) return Err(std::move(checked).error());
  return ElementPtr(std::make_unique<ComElement>(std::move(*checked)));
}

// Steps through the control view. Callers take first_child, then call next_sibling repeatedly
// until null ends the level.
class ComWalker final : public TreeWalker {
 public:
  explicit ComWalker(ComPtr<IUIAutomationTreeWalker> walker) : walker_(std::move(walker)) {}

  ElementPtr first_child(const Element& element) override {
    ComPtr<IUIAutomationElement> child;
    const HRESULT hr = walker_->GetFirstChildElement(com(element), child.GetAddressOf());
    return wrap(hr, std::move(child));
  }

  ElementPtr next_sibling(const Element& element) override {
    ComPtr<IUIAutomationElement> sibling;
    const HRESULT hr = walker_->GetNextSiblingElement(com(element), sibling.GetAddressOf());
    return wrap(hr, std::move(sibling));
  }

 private:
  ComPtr<IUIAutomationTreeWalker> walker_;
};

// The root and handle lookups must yield an element, so they return errors. element_from_point
// returns null instead.
class ComAutomation final : public Automation {
 public:
  explicit ComAutomation(ComPtr<IUIAutomation> automation) : automation_(std::move(automation)) {}

  CoreResult<ElementPtr> root_element() override {
    ComPtr<IUIAutomationElement> root;
    const HRESULT hr = automation_->GetRootElement(root.GetAddressOf());
    return wrap_required(hr, std::move(root));
  }

  CoreResult<ElementPtr> element_from_handle(WindowHandle window) override {
    ComPtr<IUIAutomationElement> element;
    // The integer handle is widened through uintptr_t to the pointer-sized UIA_HWND.
    const HRESULT hr = automation_->ElementFromHandle(
        reinterpret_cast<UIA_HWND>(static_cast<uintptr_t>(window)), element.GetAddressOf());
    return wrap_required(hr, std::move(element));
  }

  ElementPtr element_from_point(Point point) override {
    ComPtr<IUIAutomationElement> element;
    const HRESULT hr =
        automation_->ElementFromPoint(POINT{point.x, point.y}, element.GetAddressOf());
    return wrap(hr, std::move(element));
  }

  CoreResult<std::unique_ptr<TreeWalker>> control_view_walker() override {
    ComPtr<IUIAutomationTreeWalker> walker;
    const HRESULT hr = automation_->get_ControlViewWalker(walker.GetAddressOf());
    CoreResult<ComPtr<IUIAutomationTreeWalker>> checked = com_object(hr, std::move(walker));
    if (!checked) return Err(std::move(checked).error());
    return std::unique_ptr<TreeWalker>(std::make_unique<ComWalker>(std::move(*checked)));
  }

 private:
  ComPtr<IUIAutomation> automation_;
};

}  // namespace

// CoInitializeEx's success codes, including S_FALSE when the thread has already joined the MTA,
// all pass here. This is why a second call succeeds. A thread already in a single-threaded
// apartment fails, and the status goes into the message as eight hex digits, as in
// HRESULT(0x80010106).
CoreResult<ComGuard> ComGuard::init_mta() {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) {
    char code[16];
    // "%08X" pads to eight digits, so the 16 bytes hold "0x", the digits and the terminating NUL.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    return Err(CoreError::com_init("CoInitializeEx(MTA) failed: Error { code: HRESULT(" +
                                   std::string(code) +
                                   "), message: " + text::debug_quote(com_message(hr)) + " }"));
  }
  return ComGuard();
}

// Only a guard whose joined_ is set calls CoUninitialize. COM needs one CoUninitialize for each
// successful CoInitializeEx, S_FALSE included.
ComGuard::~ComGuard() {
  if (joined_) CoUninitialize();
}

CoreResult<std::unique_ptr<Automation>> create_automation() {
  ComPtr<IUIAutomation> automation;
  // The automation object is created in-process and checked through com_object, so a success with
  // no object is still an error.
  const HRESULT hr =
      CoCreateInstance(kClsidCUIAutomation8, nullptr, CLSCTX_INPROC_SERVER, kIidIUIAutomation,
                       reinterpret_cast<void**>(automation.GetAddressOf()));
  CoreResult<ComPtr<IUIAutomation>> checked = com_object(hr, std::move(automation));
  if (!checked) return Err(std::move(checked).error());
  return std::unique_ptr<Automation>(std::make_unique<ComAutomation>(std::move(*checked)));
}

}  // namespace orvik::uia
