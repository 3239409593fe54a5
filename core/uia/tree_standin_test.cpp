// The tree searches and the collecting walk against fixture trees of the stand-in desktop.
#include <gtest/gtest.h>

#include "core/standin/desktop.hpp"
#include "core/uia/tree.hpp"

namespace orvik::uia {
namespace {

using nlohmann::json;

json element(std::string name, std::string role, json rect = json::array({0, 0, 10, 10}),
             json children = json::array()) {
  return {{"name", std::move(name)},
          {"role", std::move(role)},
          {"rect", std::move(rect)},
          {"children", std::move(children)}};
}

json window(uint64_t hwnd, std::string title, json elements, bool foreground = false) {
  return {{"hwnd", hwnd},
          {"title", std::move(title)},
          {"pid", 42},
          {"foreground", foreground},
          {"rect", {0, 0, 800, 600}},
          {"elements", std::move(elements)}};
}

class UiaTree : public testing::Test {
 protected:
  void load(json windows) { standin::Desktop::instance().load({{"windows", std::move(windows)}}); }

  std::unique_ptr<Automation> automation_ = std::move(create_automation()).value();
};

std::string name_of(const CoreResult<ElementPtr>& found) {
  EXPECT_TRUE(found.ok());
  if (!found.ok() || !*found) return "<none>";
  return element_name(**found);
}

// Foreground "Notes" holds a pane with a list item and buttons; "Other" comes first on the
// desktop and holds the exact matches that the foreground window lacks.
json two_windows() {
  return json::array({
      window(
          200, "Other",
          {element("OK", "button"), element("Items", "list"), element("Only Elsewhere", "text")}),
      window(100, "Éditeur — Notes",
             {element("Body", "pane", {0, 0, 400, 300},
                      {element("Row 1", "listitem"), element("OK Button", "button"),
                       element("ПРИВЕТ ΟΔΟΣ", "edit")}),
              element("Mystery", "")},
             /*foreground=*/true),
  });
}

TEST_F(UiaTree, NameSearchTriesTheForegroundWindowFirstAndIgnoresCase) {
  load(two_windows());
  const struct {
    std::string_view query;
    std::string_view found;
  } cases[] = {
      {"ok", "OK Button"},             // substring, foreground before the desktop's exact "OK"
      {"notes", "Éditeur — Notes"},    // the window element itself is tested first
      {"", "Éditeur — Notes"},         // an empty name matches the first visited element
      {"ÉDITEUR", "Éditeur — Notes"},  // full Unicode lower-casing on both sides
      {"привет οδος", "ПРИВЕТ ΟΔΟΣ"},  // Cyrillic and Greek (final sigma) case pairs
      {"only elsewhere", "Only Elsewhere"},  // not in the foreground: found on the desktop
      {"absent", "<none>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(name_of(find_by_name(*automation_, c.query)), c.found) << c.query;
}

TEST_F(UiaTree, WithoutForegroundWindowTheDesktopIsSearched) {
  json windows = two_windows();
  windows[1]["foreground"] = false;
  load(windows);
  EXPECT_EQ(foreground_window(), 0u);
  EXPECT_EQ(name_of(find_by_name(*automation_, "ok")), "OK");
  EXPECT_EQ(name_of(find_by_name(*automation_, "")), "Desktop 1");
}

TEST_F(UiaTree, RoleSearchIsExactWithOneWayWideningInTheForegroundWindow) {
  load(two_windows());
  const struct {
    std::string_view role;
    std::string_view found;
  } cases[] = {
      {"button", "OK Button"},
      {"Button", "<none>"},  // role names are lower case, compared byte for byte
      {"list",
       "Row 1"},  // a compatible list item in the foreground wins over the exact list elsewhere
      {"listitem", "Row 1"},
      {"unknown", "Mystery"},  // unreadable or out-of-range control type
      {"text", "Only Elsewhere"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(name_of(find_by_role(*automation_, c.role)), c.found) << c.role;
}

TEST_F(UiaTree, DepthAndBudgetBoundTheWalks) {
  // A chain where the element at depth d (below the window at depth 0) is named "d<d>".
  json chain = json::array();
  for (int depth = 52; depth >= 1; --depth) {
    chain = json::array({element("d" + std::to_string(depth), "group", {0, 0, 1, 1}, chain)});
  }
  json wide = json::array();
  for (int i = 0; i < 3000; ++i) wide.push_back(element("filler", "text"));
  wide.push_back(element("Target Here", "button"));
  load(json::array({window(300, "Elsewhere", json::array({element("Target Elsewhere", "text")})),
                    window(100, "Deep", chain, true), window(101, "Wide", wide)}));

  EXPECT_EQ(name_of(find_by_name_in_window(*automation_, 100, "d50")), "d50");
  EXPECT_EQ(name_of(find_by_name_in_window(*automation_, 100, "d51")), "<none>");
  // The window stage spends its 3000 visits on the fillers; the desktop starts afresh.
  EXPECT_EQ(name_of(find_by_name_in_window(*automation_, 101, "target")), "<none>");
  EXPECT_EQ(name_of(find_by_name_on_desktop(*automation_, "target")), "Target Elsewhere");
}

TEST_F(UiaTree, GettersReportTheFailureValuesOfUnreadableProperties) {
  load(json::array(
      {window(100, "W",
              {{{"name", "Off"}, {"role", "button"}, {"rect", nullptr}, {"enabled", false}},
               {{"name", "Blank"}, {"enabled", nullptr}}},
              true)}));
  CoreResult<ElementPtr> off = find_by_name(*automation_, "off");
  ASSERT_TRUE(off.ok() && *off);
  EXPECT_FALSE(element_is_enabled(**off));
  EXPECT_EQ(element_rect(**off), std::nullopt);
  CoreResult<ElementPtr> blank = find_by_name(*automation_, "blank");
  ASSERT_TRUE(blank.ok() && *blank);
  EXPECT_EQ(element_control_type(**blank), 0);
  EXPECT_FALSE(element_is_enabled(**blank));
}

TEST_F(UiaTree, ElementFromPointFindsTheDeepestElementOfTheForegroundFirst) {
  load(two_windows());
  ElementPtr hit = element_from_point(*automation_, {5, 5});
  ASSERT_TRUE(hit);
  EXPECT_EQ(element_name(*hit), "Row 1");
  EXPECT_EQ(element_from_point(*automation_, {5000, 5}), nullptr);
}

TEST_F(UiaTree, DescribeRecordsNamedInteractiveElementsInPreOrder) {
  load(json::array(
      {window(100, "Form",
              {element("Group", "group", {0, 0, 100, 100},
                       {element("Save", "button", {10, 10, 20, 20},
                                json::array({element("Inner", "hyperlink", {11, 11, 12, 12})})),
                        element("", "button"), element("No Rect", "button", nullptr),
                        element("Label", "text"), element("Offscreen", "edit", {0, 0, 0, 0})}),
               {{"name", "Off"}, {"role", "checkbox"}, {"rect", {1, 2, 3, 4}}, {"enabled", false}}},
              true)}));
  CoreResult<std::vector<ElementRecord>> records = describe_foreground(*automation_);
  ASSERT_TRUE(records.ok());
  const std::vector<ElementRecord> expected{
      {"Save", "button", {10, 10, 20, 20}, true},
      {"Inner", "hyperlink", {11, 11, 12, 12}, true},
      {"Offscreen", "edit", {0, 0, 0, 0}, true},
      {"Off", "checkbox", {1, 2, 3, 4}, false},
  };
  EXPECT_EQ(*records, expected);
}

TEST_F(UiaTree, DescribeStopsAtFiveHundredRecords) {
  json many = json::array();
  for (int i = 0; i < 600; ++i) many.push_back(element("b" + std::to_string(i), "button"));
  load(json::array({window(100, "Many", many, true)}));
  CoreResult<std::vector<ElementRecord>> records = describe_window(*automation_, "many");
  ASSERT_TRUE(records.ok());
  ASSERT_EQ(records->size(), 500u);
  EXPECT_EQ(records->back().name, "b499");
}

TEST_F(UiaTree, DescribeRootByTitle) {
  json hidden = window(300, "Hidden Tool", json::array({element("Go", "button")}));
  hidden["visible"] = false;
  json minimized = window(400, "Minimized Editor", json::array());
  minimized["state"] = "minimized";
  minimized["visible"] = false;
  load(json::array(
      {window(100, "Main", json::array({element("Quit", "button")}), true), hidden, minimized}));

  // A direct child of the desktop root, then a window found by enumeration.
  CoreResult<std::vector<ElementRecord>> main = describe_window(*automation_, "MAIN");
  ASSERT_TRUE(main.ok());
  ASSERT_EQ(main->size(), 1u);
  EXPECT_EQ(main->front().name, "Quit");

  CoreResult<std::vector<ElementRecord>> none = describe_window(*automation_, "Nowhere");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "Process not found: Nowhere");

  CoreResult<std::vector<ElementRecord>> mini = describe_window(*automation_, "editor");
  ASSERT_FALSE(mini.ok());
  EXPECT_EQ(mini.error(), CoreError::window_minimized("Minimized Editor"));
}

}  // namespace
}  // namespace orvik::uia
