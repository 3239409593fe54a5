#include "cache/locator_cache.hpp"

#include <gtest/gtest.h>

namespace orvik {
namespace {

using namespace std::chrono_literals;

LocatorKey key(std::string name, uint64_t hwnd = 7) {
  return {hwnd, "*", std::move(name)};
}

class LocatorCacheTest : public testing::Test {
 protected:
  // Fills the store to capacity, one entry per millisecond; "k0" is the oldest.
  void fill() {
    for (size_t i = 0; i < LocatorCache::kCapacity; ++i) {
      cache_.put(key("k" + std::to_string(i)), {0, 0, 2, 2});
      clock_.advance(1ms);
    }
  }

  ManualClock clock_;
  LocatorCache cache_{clock_};
};

TEST_F(LocatorCacheTest, EntriesLiveThirtySecondsFromTheirLastPut) {
  cache_.put(key("OK"), {10, 20, 30, 40});
  clock_.advance(29900ms);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(cache_.get(key("OK")));  // reads do not extend the life
  clock_.advance(100ms);
  ASSERT_TRUE(cache_.get(key("OK")));  // exactly 30 s old is still fresh
  clock_.advance(1ns);
  EXPECT_FALSE(cache_.get(key("OK")));
  EXPECT_EQ(cache_.size(), 0u);  // the expired entry went with the lookup

  cache_.put(key("OK"), {0, 0, 4, 4});
  clock_.advance(20s);
  cache_.put(key("OK"), {-5, -9, -2, 0});  // replacing restarts the life
  clock_.advance(20s);
  const std::optional<LocatorHit> hit = cache_.get(key("OK"));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->rect, (Rect{-5, -9, -2, 0}));
  EXPECT_EQ(hit->center, (Point{-3, -4}));  // rounded toward zero
  EXPECT_EQ(cache_.size(), 1u);
}

TEST_F(LocatorCacheTest, KeysCompareEveryPartExactly) {
  cache_.put(key("OK"), {0, 0, 2, 2});
  EXPECT_FALSE(cache_.get(key("ok")));
  EXPECT_FALSE(cache_.get(key("OK", 8)));
  EXPECT_FALSE(cache_.get({7, "button", "OK"}));
  cache_.invalidate(key("absent"));
  EXPECT_EQ(cache_.size(), 1u);
  cache_.invalidate(key("OK"));
  EXPECT_FALSE(cache_.get(key("OK")));
}

TEST_F(LocatorCacheTest, AFullStoreEvictsTheOldestEntryForANewKey) {
  fill();
  cache_.put(key("k5"), {1, 1, 3, 3});  // a present key never evicts
  EXPECT_EQ(cache_.size(), LocatorCache::kCapacity);
  EXPECT_TRUE(cache_.get(key("k0")));
  cache_.put(key("new"), {0, 0, 2, 2});
  EXPECT_EQ(cache_.size(), LocatorCache::kCapacity);
  EXPECT_FALSE(cache_.get(key("k0")));
  EXPECT_TRUE(cache_.get(key("k1")));
  EXPECT_TRUE(cache_.get(key("new")));
}

TEST_F(LocatorCacheTest, APutForAPresentKeyOnAFullStoreChangesNoOtherEntry) {
  fill();
  clock_.advance(30s - 1ms * (LocatorCache::kCapacity - 100));  // k0..k99 have expired
  cache_.put(key("k50"), {1, 1, 5, 5});
  EXPECT_EQ(cache_.size(), LocatorCache::kCapacity);  // nothing purged, nothing evicted
  const auto replaced = cache_.get(key("k50"));
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->rect, (Rect{1, 1, 5, 5}));
  const auto other = cache_.get(key("k4000"));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->rect, (Rect{0, 0, 2, 2}));
  EXPECT_EQ(cache_.size(), LocatorCache::kCapacity);
}

TEST_F(LocatorCacheTest, AFullStorePurgesExpiredEntriesBeforeEvictingFreshOnes) {
  fill();
  // Exactly k0..k99 become older than 30 s; k100 is exactly 30 s old.
  clock_.advance(30s - 1ms * (LocatorCache::kCapacity - 100));
  cache_.put(key("new"), {0, 0, 2, 2});
  EXPECT_EQ(cache_.size(), LocatorCache::kCapacity - 100 + 1);
  EXPECT_TRUE(cache_.get(key("k100")));
}

}  // namespace
}  // namespace orvik
