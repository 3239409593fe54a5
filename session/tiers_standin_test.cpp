/*
 * Checks the cache and UI Automation tiers against a loaded desktop that holds one 400x300
 * foreground dialog, hwnd 100. Each test drives the tree tier, inspects what it stored in the
 * fixture's LocatorCache, and then asks the cache tier. A ManualClock drives the cache, so an
 * entry's age changes only when a test advances it.
 */
#include <gtest/gtest.h>

#include "core/standin/desktop.hpp"
#include "session/tiers.hpp"

namespace orvik {
namespace {

using nlohmann::json;

class LocalTiersTest : public testing::Test {
 protected:
  void SetUp() override {
    // The list item "Row" has the same rectangle as its list. "Nameless" has no rectangle, and the
    // checkbox has no name.
    standin::Desktop::instance().load(
        {{"windows",
          {{{"hwnd", 100},
            {"title", "Dialog"},
            {"foreground", true},
            {"rect", {0, 0, 400, 300}},
            {"elements",
             {{{"name", "OK Button"}, {"role", "button"}, {"rect", {10, 10, 50, 30}}},
              {{"name", "Rows"},
               {"role", "list"},
               {"rect", {10, 40, 50, 60}},
               {"children", {{{"name", "Row"}, {"role", "listitem"}, {"rect", {10, 40, 50, 60}}}}}},
              {{"name", "Nameless"}, {"role", "edit"}, {"rect", nullptr}},
              {{"role", "checkbox"}, {"rect", {60, 10, 70, 20}}}}}}}}});
  }

  ManualClock clock_;
  LocatorCache cache_{clock_};
  std::unique_ptr<uia::Automation> automation_ = std::move(uia::create_automation()).value();
};

TEST_F(LocalTiersTest, TreeHitStoresTheRectangleForTheCacheTier) {
  // The tree finds "OK Button" from "ok", so the tree search does not require the exact case or
  // the whole name.
  const TierResult tree = locate_in_tree(*automation_, cache_, 100, CachedQueryKind::Name, "ok");
  ASSERT_TRUE(tree.is_hit());
  const GroundHit& hit = tree.ground_hit();
  EXPECT_EQ(hit.name, "OK Button");
  EXPECT_EQ(hit.rect, (Rect{10, 10, 50, 30}));
  // The centre of {10, 10, 50, 30} is (30, 20).
  EXPECT_EQ(hit.center, (Point{30, 20}));
  EXPECT_EQ(hit.confidence, 0.9f);
  EXPECT_EQ(hit.source, GroundSource::Uia);
  // The key uses the query's spelling "ok", not the element's name.
  EXPECT_TRUE(cache_.get({100, "*", "ok"}).has_value());

  // The stored entry is keyed by the query as given; "ok" is only part of "OK Button", so the
  // cache tier's whole-name check finds it stale and drops it.
  EXPECT_FALSE(locate_in_cache(cache_, *automation_, 100, CachedQueryKind::Name, "ok").is_hit());
  EXPECT_FALSE(cache_.get({100, "*", "ok"}).has_value());

  ASSERT_TRUE(
      locate_in_tree(*automation_, cache_, 100, CachedQueryKind::Name, "OK BUTTON").is_hit());
  const TierResult cached =
      locate_in_cache(cache_, *automation_, 100, CachedQueryKind::Name, "OK BUTTON");
  ASSERT_TRUE(cached.is_hit());
  EXPECT_EQ(cached.ground_hit().name, "OK BUTTON");  // the queried name, as given
  EXPECT_EQ(cached.ground_hit().confidence, 0.95f);
  EXPECT_EQ(cached.ground_hit().source, GroundSource::Cache);
  EXPECT_EQ(cached.ground_hit().center, (Point{30, 20}));
}

TEST_F(LocalTiersTest, RoleHitsCarryTheElementNameAndCompatibleRoles) {
  // Seeded directly. The element now at this rectangle's centre is the "Row" list item, not the
  // list.
  cache_.put({100, "list", "*"}, {10, 40, 50, 60});
  const TierResult list = locate_in_cache(cache_, *automation_, 100, CachedQueryKind::Role, "list");
  ASSERT_TRUE(list.is_hit());
  EXPECT_EQ(list.ground_hit().name, "Row");  // the list item now at the centre

  cache_.put({100, "listitem", "*"}, {10, 40, 50, 60});
  // A second put under the same key replaces the first, so the entry now points at the OK button.
  cache_.put({100, "listitem", "*"}, {10, 10, 50, 30});  // a button there
  EXPECT_FALSE(
      locate_in_cache(cache_, *automation_, 100, CachedQueryKind::Role, "listitem").is_hit());

  const TierResult checkbox =
      locate_in_tree(*automation_, cache_, 100, CachedQueryKind::Role, "checkbox");
  ASSERT_TRUE(checkbox.is_hit());
  EXPECT_EQ(checkbox.ground_hit().name, std::optional<std::string>(""));  // empty, not absent
  // The role query "Button" misses, although the dialog has an element whose role is "button".
  EXPECT_FALSE(locate_in_tree(*automation_, cache_, 100, CachedQueryKind::Role, "Button").is_hit());
}

TEST_F(LocalTiersTest, UnreadableRectangleMissesAndStoresNothing) {
  EXPECT_FALSE(
      locate_in_tree(*automation_, cache_, 100, CachedQueryKind::Name, "Nameless").is_hit());
  // Nothing was stored, so the cache tier below has nothing to answer from.
  EXPECT_EQ(cache_.size(), 0u);
  EXPECT_FALSE(
      locate_in_cache(cache_, *automation_, 100, CachedQueryKind::Name, "Nameless").is_hit());
}

TEST_F(LocalTiersTest, ExpiredEntryMissesWithoutInvalidation) {
  ASSERT_TRUE(locate_in_tree(*automation_, cache_, 0, CachedQueryKind::Name, "OK Button").is_hit());
  ASSERT_TRUE(cache_.get({0, "*", "OK Button"}).has_value());  // no window: key handle 0
  // 31 seconds takes the entry past its lifetime with no explicit invalidate call.
  clock_.advance(std::chrono::seconds(31));
  EXPECT_FALSE(
      locate_in_cache(cache_, *automation_, 0, CachedQueryKind::Name, "OK Button").is_hit());
}

}  // namespace
}  // namespace orvik
