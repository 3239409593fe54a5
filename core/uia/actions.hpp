#pragma once
// Background actions on an element: Invoke and Value patterns first (no focus change, allowed
// under every focus policy), synthesised input as the fallback where the policy permits it.
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/error.hpp"
#include "core/geometry.hpp"
#include "core/input/input.hpp"
#include "core/uia/tree.hpp"

namespace orvik::uia {

// The input the fallbacks use: a sender (which applies the stop and policy tests itself) and
// the policy test it was built with, which also decides whether a field is cleared.
struct FallbackInput {
  input::InputSender& sender;
  std::function<bool()> raw_input_permitted;
};

// The process's sender under the process's focus policy.
FallbackInput& process_fallback_input();

// Combo box, edit and document.
bool is_text_control(int32_t control_type);

[[nodiscard]] CoreResult<void> invoke_element(Element& element, bool allow_click,
                                              FallbackInput& input = process_fallback_input());
[[nodiscard]] CoreResult<void> invoke_element_or_click(Element& element);
[[nodiscard]] CoreResult<void> set_element_text(Element& element, std::string_view text,
                                                bool allow_keyboard,
                                                FallbackInput& input = process_fallback_input());
[[nodiscard]] CoreResult<void> set_element_text_or_type(Element& element, std::string_view text);

}  // namespace orvik::uia
