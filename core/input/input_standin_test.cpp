#include <gtest/gtest.h>

#include "core/input/input.hpp"
#include "core/standin/desktop.hpp"

namespace orvik::input {
namespace {

using nlohmann::json;

InputSender permitted_sender() {
  return InputSender(system_input_backend(), InputGates{[] { return false; }, [] { return true; }});
}

TEST(StandinInput, PointerLandsOnTheRequestedPixelOfAnyVirtualScreen) {
  for (const json& screen :
       {json::object(), json{{"left", -1920}, {"top", -300}, {"width", 3840}, {"height", 1380}}}) {
    standin::Desktop::instance().load({{"screen", screen}});
    InputSender sender = permitted_sender();
    const VirtualScreen vs = system_input_backend().virtual_screen();
    for (const Point p : {Point{vs.left, vs.top}, Point{7, 13},
                          Point{vs.left + vs.width - 1, vs.top + vs.height - 1}}) {
      ASSERT_TRUE(sender.right_click(p.x, p.y));
      const std::vector<json> effects = standin::Desktop::instance().effects();
      ASSERT_GE(effects.size(), 3u);
      EXPECT_EQ(effects[effects.size() - 3], (json{{"kind", "move"}, {"x", p.x}, {"y", p.y}}));
      EXPECT_EQ(
          effects.back(),
          (json{{"kind", "button"}, {"button", "right"}, {"down", false}, {"x", p.x}, {"y", p.y}}));
    }
  }
}

TEST(StandinInput, TextKeysAndBlockedInput) {
  standin::Desktop::instance().load(json::object());
  InputSender sender = permitted_sender();
  ASSERT_TRUE(sender.type_text("a\xF0\x9F\x98\x80"));
  ASSERT_TRUE(sender.press_key(0x0D));
  EXPECT_EQ(standin::Desktop::instance().effects(),
            (std::vector<json>{{{"kind", "text"}, {"text", "a"}},
                               {{"kind", "text"}, {"text", "\xF0\x9F\x98\x80"}},
                               {{"kind", "key"}, {"vk", 13}, {"down", true}},
                               {{"kind", "key"}, {"vk", 13}, {"down", false}}}));

  standin::Desktop::instance().load({{"input", {{"blocked", true}}}});
  EXPECT_EQ(sender.click(1, 1).error(), CoreError::win32(0, "SendInput: click failed"));
  EXPECT_TRUE(standin::Desktop::instance().effects().empty());
}

}  // namespace
}  // namespace orvik::input
