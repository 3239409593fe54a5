/*
 * Checks the role vocabulary and one geometry rule: control type ids 50000 to 50038 map to
 * lower-case role names and back, other ids read as "unknown", widening accepts three
 * queried-to-element pairs in one direction only, seventeen roles count as interactive, and a
 * rectangle's centre truncates toward zero.
 */
#include "core/uia/tree.hpp"

#include <gtest/gtest.h>

namespace orvik::uia {
namespace {

TEST(UiaRoles, ControlTypesMapToRoleNamesInIdOrder) {
  const struct {
    int32_t id;
    std::string_view role;
  } cases[] = {
      {50000, "button"}, {50004, "edit"},      {50007, "listitem"},    {50008, "list"},
      {50018, "tab"},    {50019, "tabitem"},   {50030, "document"},    {50032, "window"},
      {50033, "pane"},   {50038, "separator"}, {49999, "unknown"},     {50039, "unknown"},
      {0, "unknown"},    {-50000, "unknown"},  {INT32_MAX, "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(role_name(c.id), c.role) << c.id;
  // Every id in the range must round-trip, so no two ids may share a role name.
  for (int32_t id = 50000; id <= 50038; ++id) EXPECT_EQ(control_type_for_role(role_name(id)), id);
  EXPECT_EQ(control_type_for_role("unknown"), std::nullopt);
  // Name lookup is byte-exact, so a capitalised name finds nothing.
  EXPECT_EQ(control_type_for_role("Button"), std::nullopt);
}

TEST(UiaRoles, WideningIsOneWayAndOnlyForThreePairs) {
  EXPECT_TRUE(roles_compatible("list", "listitem"));
  EXPECT_TRUE(roles_compatible("edit", "document"));
  EXPECT_TRUE(roles_compatible("tab", "tabitem"));
  EXPECT_FALSE(roles_compatible("listitem", "list"));
  EXPECT_FALSE(roles_compatible("document", "edit"));
  EXPECT_FALSE(roles_compatible("button", "button"));  // exact matches are the walk's own test
  EXPECT_FALSE(roles_compatible("List", "listitem"));
}

TEST(UiaRoles, InteractiveRolesAreTheSeventeen) {
  int count = 0;
  // Each true result adds one to the count.
  for (int32_t id = 50000; id <= 50038; ++id) count += is_interactive_role(role_name(id));
  EXPECT_EQ(count, 17);
  EXPECT_TRUE(is_interactive_role("document"));
  EXPECT_FALSE(is_interactive_role("window"));
  EXPECT_FALSE(is_interactive_role("unknown"));
}

TEST(Geometry, CentreRoundsTowardZero) {
  // The midpoint of -5 and -2 is -3.5, which truncates to -3 rather than flooring to -4; 20.5 and
  // 30.5 below become 20 and 30.
  EXPECT_EQ((Rect{-5, 0, -2, 0}.center()), (Point{-3, 0}));
  EXPECT_EQ((Rect{10, 20, 31, 41}.center()), (Point{20, 30}));
}

}  // namespace
}  // namespace orvik::uia
