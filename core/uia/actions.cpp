#include "core/uia/actions.hpp"

#include "core/input/focus_policy.hpp"

namespace orvik::uia {
namespace {

using Step = PatternOutcome::Step;

// Nothing when the pattern is missing; otherwise the pattern call's result.
std::optional<CoreResult<void>> pattern_result(PatternOutcome outcome,
                                               std::string_view cast_context,
                                               std::string_view call_context) {
  switch (outcome.step) {
    case Step::NoPattern: return std::nullopt;
    case Step::CastFailed:
      return CoreResult<void>(Err(CoreError::win32(outcome.status, cast_context)));
    case Step::CallFailed:
      return CoreResult<void>(Err(CoreError::win32(outcome.status, call_context)));
    case Step::Done: return CoreResult<void>();
  }
  return std::nullopt;
}

}  // namespace

FallbackInput& process_fallback_input() {
  static FallbackInput input{input::process_input(), [] { return raw_input_permitted(); }};
  return input;
}

bool is_text_control(int32_t control_type) {
  return control_type == kControlTypeComboBox || control_type == kControlTypeEdit ||
         control_type == kControlTypeDocument;
}

CoreResult<void> invoke_element(Element& element, bool allow_click, FallbackInput& input) {
  if (auto done = pattern_result(element.invoke(), "InvokePattern cast", "InvokePattern.Invoke")) {
    return std::move(*done);
  }
  if (!allow_click) {
    return Err(CoreError::not_actionable_in_background(
        "click (no InvokePattern; a coordinate click needs foreground)"));
  }
  const std::optional<Rect> rect = element_rect(element);
  if (!rect) {
    // Nothing can be clicked: report it rather than a click that never happened.
    if (!input.raw_input_permitted()) return Err(CoreError::no_background_path("click"));
    return Err(CoreError::win32(0, "click (no InvokePattern and no bounding rectangle)"));
  }
  const Point center = rect->center();
  return input.sender.click(center.x, center.y);
}

CoreResult<void> invoke_element_or_click(Element& element) {
  return invoke_element(element, true);
}

CoreResult<void> set_element_text(Element& element, std::string_view text, bool allow_keyboard,
                                  FallbackInput& input) {
  if (auto done =
          pattern_result(element.set_value(text), "ValuePattern cast", "ValuePattern.SetValue")) {
    return std::move(*done);
  }
  if (!allow_keyboard) {
    return Err(CoreError::not_actionable_in_background(
        "type (no ValuePattern; keyboard entry needs foreground)"));
  }
  const std::optional<Rect> rect = element_rect(element);
  if (!rect) {
    // Without a click to focus the element the keys would land wherever the focus is.
    if (!input.raw_input_permitted()) return Err(CoreError::no_background_path("type_text"));
    return Err(CoreError::win32(0, "type (no ValuePattern and no bounding rectangle)"));
  }
  const Point center = rect->center();
  if (CoreResult<void> clicked = input.sender.click(center.x, center.y); !clicked) return clicked;
  if (is_text_control(element_control_type(element)) && input.raw_input_permitted()) {
    static_cast<void>(input.sender.clear_field());  // typing goes ahead whatever the clearing did
  }
  return input.sender.type_text(text);
}

CoreResult<void> set_element_text_or_type(Element& element, std::string_view text) {
  return set_element_text(element, text, true);
}

}  // namespace orvik::uia
