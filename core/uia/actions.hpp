#pragma once
// Background actions on an element: Invoke and Value patterns first (no focus change, allowed
// under every focus policy), synthesised input as the fallback where the policy permits it.
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/error.hpp"
#include "core/geometry.hpp"
#include "core/uia/tree.hpp"

namespace orvik::uia {

// The synthesised-input operations the fallbacks use. click and type_text refuse under a
// policy that forbids raw input; clear_field does not look at the policy.
class RawInput {
 public:
  virtual ~RawInput() = default;
  virtual bool permitted() = 0;
  [[nodiscard]] virtual CoreResult<void> click(Point point) = 0;
  [[nodiscard]] virtual CoreResult<void> clear_field() = 0;
  [[nodiscard]] virtual CoreResult<void> type_text(std::string_view text) = 0;
};

// INTERIM: a minimal input path with the policy test in front of the backend's raw sends
// (raw_input_standin.cpp, raw_input_win32.cpp), until the synthesised-input module lands.
class PolicyRawInput final : public RawInput {
 public:
  explicit PolicyRawInput(std::function<bool()> permitted) : permitted_(std::move(permitted)) {}
  bool permitted() override { return permitted_(); }
  CoreResult<void> click(Point point) override;
  CoreResult<void> clear_field() override;
  CoreResult<void> type_text(std::string_view text) override;

 private:
  std::function<bool()> permitted_;
};

// The process's input, under the process's focus policy.
RawInput& system_raw_input();

// Combo box, edit and document.
bool is_text_control(int32_t control_type);

[[nodiscard]] CoreResult<void> invoke_element(Element& element, bool allow_click,
                                              RawInput& input = system_raw_input());
[[nodiscard]] CoreResult<void> invoke_element_or_click(Element& element);
[[nodiscard]] CoreResult<void> set_element_text(Element& element, std::string_view text,
                                                bool allow_keyboard,
                                                RawInput& input = system_raw_input());
[[nodiscard]] CoreResult<void> set_element_text_or_type(Element& element, std::string_view text);

// Backend sends of the interim input path; no policy test.
CoreResult<void> send_click(Point point);
CoreResult<void> send_clear_field();
CoreResult<void> send_text(std::string_view text);

}  // namespace orvik::uia
