// Background actions on stand-in elements: patterns first, raw-input fallbacks by policy.
#include <gtest/gtest.h>

#include "core/input/focus_policy.hpp"
#include "core/standin/desktop.hpp"
#include "core/uia/actions.hpp"

namespace orvik::uia {
namespace {

using nlohmann::json;

// ORVIK_FOCUS_POLICY spellings: unset and "strict" forbid raw input, the others permit it.
const std::vector<std::optional<std::string>> kForbidding{std::nullopt, "strict"};
const std::vector<std::optional<std::string>> kPermitting{"auto", "fg", "PREFER-BACKGROUND"};

class BackgroundActions : public testing::Test {
 protected:
  void SetUp() override {
    json elements = json::array({
        {{"name", "Invokable"},
         {"role", "button"},
         {"rect", {0, 0, 10, 10}},
         {"patterns", {"invoke"}}},
        {{"name", "Plain"}, {"role", "button"}, {"rect", {-5, 10, -2, 21}}},
        {{"name", "Ghost"}, {"role", "button"}, {"rect", nullptr}},
        {{"name", "Valued"}, {"role", "edit"}, {"rect", {0, 0, 10, 10}}, {"patterns", {"value"}}},
        {{"name", "Field"}, {"role", "edit"}, {"rect", {20, 20, 40, 30}}},
        {{"name", "Ghost Field"}, {"role", "edit"}, {"rect", nullptr}},
        {{"name", "Broken Invoke"},
         {"role", "button"},
         {"patterns", {"invoke"}},
         {"pattern_errors", {{"invoke", 0x80040201u}}}},
        {{"name", "Broken Cast"},
         {"role", "button"},
         {"patterns", {"invoke", "value"}},
         {"pattern_errors", {{"invoke_cast", 0x80004002u}, {"value_cast", 0x80004002u}}}},
        {{"name", "Broken Value"},
         {"role", "edit"},
         {"patterns", {"value"}},
         {"pattern_errors", {{"set_value", 0x80070005u}}}},
    });
    standin::Desktop::instance().load(
        {{"windows", {{{"hwnd", 1}, {"title", "W"}, {"foreground", true}, {"elements", elements}}}},
         {"screen", {{"left", -100}, {"top", 0}, {"width", 2000}, {"height", 1080}}}});
  }

  ElementPtr find(std::string_view name) {
    CoreResult<ElementPtr> found = find_by_name(*automation_, name);
    EXPECT_TRUE(found.ok() && *found) << name;
    return found.ok() && *found ? std::move(*found) : ElementPtr();
  }

  // Fallback input whose policy comes from the given ORVIK_FOCUS_POLICY value.
  FallbackInput& input(std::optional<std::string> env) {
    auto cell = std::make_shared<FocusPolicyCell>([env] { return env; });
    std::function<bool()> permitted = [cell] { return cell->get() != FocusPolicy::Background; };
    senders_.push_back(std::make_unique<input::InputSender>(
        input::system_input_backend(), input::InputGates{[] { return false; }, permitted}));
    inputs_.push_back(std::make_unique<FallbackInput>(FallbackInput{*senders_.back(), permitted}));
    return *inputs_.back();
  }

  // The effects in short: "invoke NAME", "set_value NAME=VALUE", "click X,Y" (on the button
  // down), "key VK" (on key downs), "type TEXT" (consecutive characters joined).
  static std::vector<std::string> effects() {
    std::vector<std::string> out;
    for (const json& e : standin::Desktop::instance().effects()) {
      const std::string kind = e["kind"];
      if (kind == "invoke") out.push_back("invoke " + e["name"].get<std::string>());
      if (kind == "set_value") {
        out.push_back("set_value " + e["name"].get<std::string>() + "=" +
                      e["value"].get<std::string>());
      }
      if (kind == "button" && e["down"] == true) {
        out.push_back("click " + std::to_string(e["x"].get<int>()) + "," +
                      std::to_string(e["y"].get<int>()));
      }
      if (kind == "key" && e["down"] == true)
        out.push_back("key " + std::to_string(e["vk"].get<int>()));
      if (kind == "text") {
        if (out.empty() || !out.back().starts_with("type ")) out.push_back("type ");
        out.back() += e["text"].get<std::string>();
      }
    }
    return out;
  }
  void clear_effects() { SetUp(); }

  std::unique_ptr<Automation> automation_ = std::move(create_automation()).value();
  std::vector<std::unique_ptr<input::InputSender>> senders_;
  std::vector<std::unique_ptr<FallbackInput>> inputs_;
};

TEST_F(BackgroundActions, PatternsActUnderEveryPolicyWithoutInput) {
  for (const auto* policies : {&kForbidding, &kPermitting}) {
    for (const auto& env : *policies) {
      clear_effects();
      FallbackInput& raw = input(env);
      ASSERT_TRUE(invoke_element(*find("invokable"), true, raw).ok());
      ASSERT_TRUE(set_element_text(*find("valued"), "new text", true, raw).ok());
      const std::vector<std::string> expected{"invoke Invokable", "set_value Valued=new text"};
      EXPECT_EQ(effects(), expected) << env.value_or("<unset>");
    }
  }
}

TEST_F(BackgroundActions, ClickFallbackFollowsThePolicy) {
  for (const auto& env : kForbidding) {
    clear_effects();
    FallbackInput& raw = input(env);
    CoreResult<void> result = invoke_element(*find("plain"), true, raw);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), CoreError::no_background_path("click"));
    EXPECT_TRUE(effects().empty());
  }
  for (const auto& env : kPermitting) {
    clear_effects();
    FallbackInput& raw = input(env);
    ASSERT_TRUE(invoke_element(*find("plain"), true, raw).ok());
    EXPECT_EQ(effects(), std::vector<std::string>{"click -3,15"});
  }
  FallbackInput& raw = input("fg");
  CoreResult<void> refused = invoke_element(*find("plain"), false, raw);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "Element not actionable in background mode: click (no InvokePattern; a coordinate "
            "click needs foreground)");
}

TEST_F(BackgroundActions, KeyboardFallbackClicksClearsTextControlsAndTypes) {
  FallbackInput& raw = input("auto");
  ASSERT_TRUE(set_element_text(*find("field"), "abc", true, raw).ok());
  ASSERT_TRUE(set_element_text(*find("plain"), "xy", true, raw).ok());
  // Select-all (Ctrl, A) and Delete clear the edit; the button is typed into as it is.
  const std::vector<std::string> expected{"click 30,25", "key 17",      "key 65", "key 46",
                                          "type abc",    "click -3,15", "type xy"};
  EXPECT_EQ(effects(), expected);

  clear_effects();
  FallbackInput& strict = input(std::nullopt);
  CoreResult<void> refused = set_element_text(*find("field"), "abc", true, strict);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), CoreError::no_background_path("click"));
  CoreResult<void> no_keyboard = set_element_text(*find("field"), "abc", false, raw);
  ASSERT_FALSE(no_keyboard.ok());
  EXPECT_EQ(no_keyboard.error(), CoreError::not_actionable_in_background(
                                     "type (no ValuePattern; keyboard entry needs foreground)"));
  EXPECT_TRUE(effects().empty());
}

TEST_F(BackgroundActions, AnUnreadableRectangleIsAnErrorAndSendsNothing) {
  const struct {
    std::optional<std::string> env;
    bool typing;
    std::string message;
  } cases[] = {
      {"fg", false, "Win32 error 0x00000000 in click (no InvokePattern and no bounding rectangle)"},
      {"fg", true, "Win32 error 0x00000000 in type (no ValuePattern and no bounding rectangle)"},
      {std::nullopt, false, CoreError::no_background_path("click").message()},
      {std::nullopt, true, CoreError::no_background_path("type_text").message()},
  };
  for (const auto& c : cases) {
    clear_effects();
    FallbackInput& raw = input(c.env);
    CoreResult<void> result = c.typing ? set_element_text(*find("ghost field"), "secret", true, raw)
                                       : invoke_element(*find("ghost"), true, raw);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), c.message);
    EXPECT_TRUE(effects().empty()) << c.message;
  }
}

TEST_F(BackgroundActions, PatternFailuresCarryTheStatusAndStep) {
  FallbackInput& raw = input("fg");
  const struct {
    std::string_view element;
    bool typing;
    CoreError error;
  } cases[] = {
      {"broken invoke", false, CoreError::win32(0x80040201u, "InvokePattern.Invoke")},
      {"broken cast", false, CoreError::win32(0x80004002u, "InvokePattern cast")},
      {"broken cast", true, CoreError::win32(0x80004002u, "ValuePattern cast")},
      {"broken value", true, CoreError::win32(0x80070005u, "ValuePattern.SetValue")},
  };
  for (const auto& c : cases) {
    ElementPtr element = find(c.element);
    CoreResult<void> result =
        c.typing ? set_element_text(*element, "t", true, raw) : invoke_element(*element, true, raw);
    ASSERT_FALSE(result.ok()) << c.element;
    EXPECT_EQ(result.error(), c.error) << c.element;
  }
  EXPECT_TRUE(effects().empty());
}

TEST(TextControls, AreComboBoxEditAndDocument) {
  for (int32_t id : {50003, 50004, 50030}) EXPECT_TRUE(is_text_control(id)) << id;
  for (int32_t id : {0, 50000, 50033, 50031, -1}) EXPECT_FALSE(is_text_control(id)) << id;
}

}  // namespace
}  // namespace orvik::uia
