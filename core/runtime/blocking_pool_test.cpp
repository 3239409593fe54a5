#include "core/runtime/blocking_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace orvik::runtime {
namespace {

TEST(BlockingPool, ReturnsValuesAndReportsPanics) {
  BlockingPool pool(2);
  EXPECT_EQ(pool.spawn([] { return 42; }).wait().value(), 42);
  Result<int, TaskFailure> failed = pool.spawn([]() -> int { throw std::runtime_error("boom"); }).wait();
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().description.ends_with(" panicked with message \"boom\""))
      << failed.error().description;
}

TEST(BlockingPool, AbandonedTaskDoesNotBlockTheCaller) {
  BlockingPool pool(1);
  std::mutex gate;
  std::unique_lock hold(gate);
  std::atomic<bool> finished{false};
  {
    Task<int> slow = pool.spawn([&] {
      std::lock_guard wait_for_gate(gate);
      finished = true;
      return 1;
    });
    EXPECT_EQ(slow.wait_for(std::chrono::milliseconds(1)), std::nullopt);
  }  // the handle is dropped while the task is still blocked
  hold.unlock();
  EXPECT_EQ(pool.spawn([] { return 2; }).wait().value(), 2);  // queued behind the slow one
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace orvik::runtime
