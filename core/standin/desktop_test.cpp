#include "core/standin/desktop.hpp"

#include <gtest/gtest.h>

namespace orvik::standin {
namespace {

struct Clip {
  std::string text;
  static Clip from_fixture(const nlohmann::json& section) {
    return Clip{section.is_string() ? section.get<std::string>() : ""};
  }
};

TEST(StandinDesktop, SectionStateFollowsTheLoadedFixture) {
  static SectionState<Clip> clip("clipboard", &Clip::from_fixture);
  Desktop::instance().load({{"clipboard", "first"}});
  EXPECT_EQ(clip.lock()->text, "first");
  clip.lock()->text = "changed by a backend";
  EXPECT_EQ(clip.lock()->text, "changed by a backend");
  Desktop::instance().load({{"clipboard", "second"}});
  EXPECT_EQ(clip.lock()->text, "second");
  Desktop::instance().record({{"kind", "clipboard_set"}, {"text", "x"}});
  ASSERT_EQ(Desktop::instance().effects().size(), 1u);
  Desktop::instance().load(nlohmann::json::object());
  EXPECT_TRUE(Desktop::instance().effects().empty());
  EXPECT_EQ(clip.lock()->text, "");
}

}  // namespace
}  // namespace orvik::standin
