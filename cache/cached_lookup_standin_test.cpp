/*
 * Tests lookup_cached against standin::Desktop loaded with one foreground window of four elements,
 * so each stored rectangle's centre falls on a known element or on nothing. The lookup helper puts
 * an entry and queries it by Name for a "*" role and by Role otherwise. It then checks that the
 * entry survives exactly when an element is returned.
 */
#include <gtest/gtest.h>

#include "cache/cached_lookup.hpp"
#include "core/standin/desktop.hpp"

namespace orvik {
namespace {

using nlohmann::json;

class CachedLookupTest : public testing::Test {
 protected:
  void SetUp() override {
    standin::Desktop::instance().load(
        {{"windows",
          {{{"hwnd", 100},
            {"title", "Dialog"},
            {"foreground", true},
            {"rect", {0, 0, 400, 300}},
            {"elements",
             {{{"name", "OK Button"}, {"role", "button"}, {"rect", {10, 10, 50, 30}}},
              {{"name", "Row"}, {"role", "listitem"}, {"rect", {10, 40, 50, 60}}},
              {{"name", "Items"}, {"role", "list"}, {"rect", {10, 70, 50, 90}}},
              {{"name", "ok"}, {"role", "button"}, {"rect", {100, 10, 150, 30}}}}}}}}});
  }

  CachedLookup lookup(std::string_view role, std::string_view name, Rect stored) {
    const LocatorKey key{100, std::string(role), std::string(name)};
    cache_.put(key, stored);
    const CachedQueryKind kind = role == "*" ? CachedQueryKind::Name : CachedQueryKind::Role;
    CachedLookup found =
        lookup_cached(cache_, key, *automation_, kind, kind == CachedQueryKind::Name ? name : role);
    // Ties a hit to a surviving entry and a miss to an invalidated one.
    EXPECT_EQ(cache_.get(key).has_value(), found.element != nullptr)
        << "stale entries are invalidated";
    return found;
  }

  ManualClock clock_;
  LocatorCache cache_{clock_};
  std::unique_ptr<uia::Automation> automation_ = std::move(uia::create_automation()).value();
};

TEST_F(CachedLookupTest, HitsVerifyTheElementAtTheStoredCentre) {
  // The stored rectangle's centre chooses the element checked: {100,10,150,30} centres on
  // (125,20), inside "ok", while {1000,1000,1010,1010} centres on (1005,1005), outside the 400 by
  // 300 window.
  const struct {
    std::string_view role, name;
    Rect stored;
    bool hit;
  } cases[] = {
      {"*", "OK", {100, 10, 150, 30}, true},         // "ok" equals "OK" ignoring case
      {"*", "OK", {10, 10, 50, 30}, false},          // "OK Button" is only a substring: stale
      {"*", "OK", {1000, 1000, 1010, 1010}, false},  // nothing at the point: stale
      {"list", "*", {10, 40, 50, 60}, true},         // a list query takes a list item
      {"listitem", "*", {10, 70, 50, 90}, false},    // but not the other way round
      {"button", "*", {10, 10, 50, 30}, true},
  };
  for (const auto& c : cases) {
    const CachedLookup found = lookup(c.role, c.name, c.stored);
    EXPECT_EQ(found.element != nullptr, c.hit) << c.role << " " << c.name;
    EXPECT_EQ(found.stale, !c.hit) << c.role << " " << c.name;
  }
}

TEST_F(CachedLookupTest, AMissingOrExpiredEntryIsNeitherHitNorStale) {
  const LocatorKey key{100, "*", "OK"};
  CachedLookup found = lookup_cached(cache_, key, *automation_, CachedQueryKind::Name, "OK");
  EXPECT_TRUE(!found.element && !found.stale);
  cache_.put(key, {100, 10, 150, 30});
  // 31 s exceeds the 30 s life, so get drops the entry and lookup_cached returns before any point
  // lookup, reporting nothing stale.
  clock_.advance(std::chrono::seconds(31));
  found = lookup_cached(cache_, key, *automation_, CachedQueryKind::Name, "OK");
  EXPECT_TRUE(!found.element && !found.stale);
}

}  // namespace
}  // namespace orvik
