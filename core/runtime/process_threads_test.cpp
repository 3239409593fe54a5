#include "core/runtime/process_threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

namespace orvik::runtime {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Writes what it is told into a shared log; `ends` says whether its threads end in time.
class LoggingOwner final : public ThreadOwner {
 public:
  LoggingOwner(std::string name, std::vector<std::string>& log, bool ends)
      : name_(std::move(name)), log_(log), ends_(ends) {}
  void request_stop() override { log_.push_back("stop " + name_); }
  bool join_until(SteadyTime deadline) override {
    log_.push_back("join " + name_);
    deadlines.push_back(deadline);
    return ends_;
  }
  std::vector<SteadyTime> deadlines;

 private:
  std::string name_;
  std::vector<std::string>& log_;
  bool ends_;
};

TEST(ThreadOwners, AllAreToldBeforeAnyIsAwaitedAndShareOneDeadline) {
  std::vector<std::string> log;
  LoggingOwner pool("pool", log, true), stop("stop", log, false), pump("pump", log, true);
  ThreadOwners owners;
  owners.add(pool);
  owners.add(stop);
  owners.add(pump);
  const SteadyTime deadline = steady_clock::now() + milliseconds(300);
  EXPECT_EQ(owners.stop_all(deadline), 1u);  // the one whose threads ran on
  EXPECT_EQ(log, (std::vector<std::string>{"stop pool", "stop stop", "stop pump", "join pool",
                                           "join stop", "join pump"}));
  for (const LoggingOwner* o : {&pool, &stop, &pump}) {
    EXPECT_EQ(o->deadlines, std::vector<SteadyTime>{deadline});
  }

  // A late owner is told at once and not awaited; a second end has nothing left to do.
  LoggingOwner late("late", log, true);
  log.clear();
  owners.add(late);
  EXPECT_EQ(owners.stop_all(deadline), 0u);
  EXPECT_EQ(log, std::vector<std::string>{"stop late"});
}

TEST(ProcessThread, JoinsABodyThatEndsInTimeAndLeavesOneThatDoesNot) {
  ProcessThread quick;
  std::atomic<bool> ran{false};
  quick.start(start_system_thread, [&] { ran = true; });
  EXPECT_TRUE(quick.join_until(steady_clock::now() + milliseconds(2000)));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(quick.join_until(steady_clock::now()));  // joined: nothing left

  // Held past its deadline: detached, so the test releases it only afterwards.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ProcessThread stuck;
  stuck.start(start_system_thread, [released] { released.wait(); });
  EXPECT_FALSE(stuck.join_until(steady_clock::now() + milliseconds(20)));
  release.set_value();
  EXPECT_TRUE(stuck.join_until(steady_clock::now()));  // nothing left to join

  ProcessThread never_started;
  EXPECT_TRUE(never_started.join_until(steady_clock::now()));
}

}  // namespace
}  // namespace orvik::runtime
