#include "core/clock.hpp"

#include <gtest/gtest.h>

namespace orvik {
namespace {

TEST(Clock, DeadlinesSaturateInsteadOfOverflowing) {
  const Clock::time_point start = system_clock().now();
  EXPECT_EQ(deadline_after(start, UINT64_MAX), Clock::time_point::max());
  EXPECT_EQ(deadline_after(start, 1ULL << 62), Clock::time_point::max());
  EXPECT_EQ(deadline_after(start, 250), start + std::chrono::milliseconds(250));
}

TEST(Clock, ManualClockMovesOnlyWhenTold) {
  ManualClock clock;
  const Clock::time_point t0 = clock.now();
  clock.sleep_for(std::chrono::milliseconds(50));
  clock.advance(std::chrono::microseconds(1999));
  EXPECT_EQ(elapsed_ms(t0, clock.now()), 51u);
  EXPECT_EQ(elapsed_ms(clock.now(), t0), 0u);
}

}  // namespace
}  // namespace orvik
