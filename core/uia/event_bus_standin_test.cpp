#include "core/uia/event_bus_standin.hpp"

#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <thread>

#include "core/uia/event_bus.hpp"

namespace orvik::uia {
namespace {

TEST(EventBusProcess, ConcurrentFirstUsesShareOneBusAndOnePump) {
  constexpr size_t kThreads = 8;
  std::array<EventBus*, kThreads> seen{};
  std::latch go(kThreads);
  std::array<std::thread, kThreads> threads;
  for (size_t i = 0; i < kThreads; ++i) {
    threads[i] = std::thread([&, i] {
      go.arrive_and_wait();
      seen[i] = &event_bus();
    });
  }
  for (std::thread& t : threads) t.join();
  for (EventBus* bus : seen) EXPECT_EQ(bus, seen[0]);
  EXPECT_EQ(standin::event_pump_starts(), 1u);

  // A WinEvent counts on the published bus.
  const uint64_t before = seen[0]->generation();
  accept_winevent(-4);
  EXPECT_EQ(seen[0]->generation(), before + 1);
}

}  // namespace
}  // namespace orvik::uia
