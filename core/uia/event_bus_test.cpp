#include "core/uia/event_bus.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace orvik::uia {
namespace {

using namespace std::chrono_literals;

TEST(EventBus, WaitCompletesAtOnceWhenTheGenerationIsAlreadyAhead) {
  EventBus bus;
  EXPECT_EQ(bus.wait_for_change(0, 0), std::nullopt);
  bus.notify_change();
  bus.notify_change();
  EXPECT_EQ(bus.wait_for_change(0, 0), 2u);
  EXPECT_EQ(bus.wait_for_change(1, 60'000), 2u);  // an old `since` never sleeps
  EXPECT_EQ(bus.wait_for_change(2, 0), std::nullopt);
}

TEST(EventBus, WaitTimesOutAtItsLimitWithoutAChange) {
  EventBus bus;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(bus.wait_for_change(0, 30), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  // A far limit must not overflow into an immediate or endless wait.
  std::thread notifier([&] {
    std::this_thread::sleep_for(20ms);
    bus.notify_change();
  });
  EXPECT_EQ(bus.wait_for_change(0, UINT64_MAX), 1u);
  notifier.join();
}

TEST(EventBus, OneChangeWakesEveryWaiter) {
  EventBus bus;
  std::vector<std::optional<uint64_t>> seen(4);
  std::vector<std::thread> waiters;
  for (auto& slot : seen)
    waiters.emplace_back([&bus, &slot] { slot = bus.wait_for_change(0, 60'000); });
  std::this_thread::sleep_for(20ms);
  bus.notify_change();
  for (std::thread& t : waiters) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, 1u);
}

TEST(EventBus, OnlyWindowAndClientObjectsCount) {
  const struct {
    int32_t id_object;
    bool counts;
  } cases[] = {{0, true},
               {-4, true},
               {-1, false} /*system menu*/,
               {-5, false} /*vscroll*/,
               {-8, false} /*caret*/,
               {-9, false} /*cursor*/,
               {1, false} /*custom*/};
  for (const auto& c : cases) EXPECT_EQ(counts_as_change(c.id_object), c.counts) << c.id_object;

  EventBus& bus = event_bus();
  EXPECT_EQ(&bus, &event_bus());
  const uint64_t before = bus.generation();
  accept_winevent(-8);
  EXPECT_EQ(bus.generation(), before);
  accept_winevent(-4);
  EXPECT_GE(bus.generation(), before + 1);
}

}  // namespace
}  // namespace orvik::uia
