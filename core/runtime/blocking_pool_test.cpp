#include "core/runtime/blocking_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace orvik::runtime {
namespace {

TEST(BlockingPool, ReturnsValuesAndReportsPanics) {
  BlockingPool pool(2);
  EXPECT_EQ(pool.spawn([] { return 42; }).wait().value(), 42);
  Result<int, TaskFailure> failed =
      pool.spawn([]() -> int { throw std::runtime_error("boom"); }).wait();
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

// The end of the run: the task under way finishes, the one still queued never starts.
TEST(BlockingPool, EndOfRunDropsQueuedTasksAndJoinsTheWorkers) {
  BlockingPool pool(1);
  std::promise<void> started;
  std::future<void> running = started.get_future();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> queued_ran{false};
  Task<int> busy = pool.spawn([&started, released] {
    started.set_value();
    released.wait();
    return 1;
  });
  Task<int> queued = pool.spawn([&] {
    queued_ran = true;
    return 2;
  });
  running.wait();
  pool.request_stop();
  release.set_value();
  EXPECT_EQ(pool.join_until(std::chrono::steady_clock::now() + std::chrono::seconds(2)),
            std::vector<std::string>{});
  EXPECT_EQ(busy.wait().value(), 1);
  EXPECT_FALSE(queued_ran);
  EXPECT_EQ(queued.wait_for(std::chrono::milliseconds(0)), std::nullopt);
}

// The system refuses the third worker: the two started ones must be joined before the pool
// they run on goes.
ThreadStarter refusing_after(int started) {
  return [count = 0, started](std::function<void()> body) mutable {
    if (count++ == started) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::thread(std::move(body));
  };
}

TEST(BlockingPool, PartialStartJoinsTheStartedWorkers) {
  EXPECT_THROW(BlockingPool(4, refusing_after(2)), std::system_error);
}

TEST(BlockingPoolDeathTest, PartialStartOfTheProcessPoolIsTheFatalStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(start_process_pool(4, refusing_after(2)), testing::ExitedWithCode(101),
              "Failed building the Runtime: ");
}

}  // namespace
}  // namespace orvik::runtime
