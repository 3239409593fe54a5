#include "core/runtime/process_threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "core/log.hpp"

namespace orvik::runtime {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Writes what it is told into a shared log; `ends` says whether its thread, named after the
// owner, ends in time.
class LoggingOwner final : public ThreadOwner {
 public:
  LoggingOwner(std::string name, std::vector<std::string>& log, bool ends)
      : name_(std::move(name)), log_(log), ends_(ends) {}
  void request_stop() override { log_.push_back("stop " + name_); }
  std::vector<std::string> join_until(SteadyTime deadline) override {
    log_.push_back("join " + name_);
    deadlines.push_back(deadline);
    if (ends_) return {};
    return {name_};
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
  EXPECT_EQ(owners.stop_all(deadline), std::vector<std::string>{"stop"});  // it ran on
  EXPECT_EQ(log, (std::vector<std::string>{"stop pool", "stop stop", "stop pump", "join pool",
                                           "join stop", "join pump"}));
  for (const LoggingOwner* o : {&pool, &stop, &pump}) {
    EXPECT_EQ(o->deadlines, std::vector<SteadyTime>{deadline});
  }

  // A late owner is told at once and not awaited; a second end has nothing left to do.
  LoggingOwner late("late", log, true);
  log.clear();
  owners.add(late);
  EXPECT_EQ(owners.stop_all(deadline), std::vector<std::string>{});
  EXPECT_EQ(log, std::vector<std::string>{"stop late"});
}

// At --verbose an expired bound shows: one warning names every thread left running.
TEST(ThreadOwners, TheEndWarnsOfTheThreadsStillRunning) {
  const struct {
    bool hotkey_ends, pool_ends;
    std::vector<std::string> lines;
  } cases[] = {
      {true, true, {}},
      {false,
       true,
       {"1970-01-01T00:00:00.000000Z  WARN orvik_core::runtime::process_threads: threads still "
        "running at the end of the run "
        "threads=\"orvik-stop-hotkey\"\n"}},
      {false,
       false,
       {"1970-01-01T00:00:00.000000Z  WARN orvik_core::runtime::process_threads: threads still "
        "running at the end of the run "
        "threads=\"orvik-stop-hotkey, orvik-worker-2\"\n"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    log::uninstall_for_tests();
    ASSERT_TRUE(log::install({log::Level::Info, false,
                              [&](std::string_view line) { lines.emplace_back(line); },
                              [] { return int64_t{0}; }}));
    std::vector<std::string> told;
    LoggingOwner hotkey("orvik-stop-hotkey", told, c.hotkey_ends);
    LoggingOwner pool("orvik-worker-2", told, c.pool_ends);
    ThreadOwners owners;
    owners.add(hotkey);
    owners.add(pool);
    (void)owners.stop_all(steady_clock::now());
    log::uninstall_for_tests();
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(ProcessThread, JoinsABodyThatEndsInTimeAndLeavesOneThatDoesNot) {
  ProcessThread quick;
  std::atomic<bool> ran{false};
  quick.start(start_system_thread, "orvik-quick", [&] { ran = true; });
  EXPECT_TRUE(quick.join_until(steady_clock::now() + milliseconds(2000)));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(quick.join_until(steady_clock::now()));  // joined: nothing left

  // Held past its deadline: detached, so the test releases it only afterwards.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ProcessThread stuck;
  stuck.start(start_system_thread, "orvik-stuck", [released] { released.wait(); });
  EXPECT_FALSE(stuck.join_until(steady_clock::now() + milliseconds(20)));
  EXPECT_EQ(stuck.name(), "orvik-stuck");
  release.set_value();
  EXPECT_TRUE(stuck.join_until(steady_clock::now()));  // nothing left to join

  ProcessThread never_started;
  EXPECT_TRUE(never_started.join_until(steady_clock::now()));
}

// A fatal stop from a process thread ends the process's threads, its own among them: that one
// is left running without a wait.
TEST(ProcessThread, OnItsOwnThreadJoinGivesUpAtOnce) {
  ProcessThread self;
  std::promise<void> go;
  std::promise<bool> joined;
  std::future<bool> result = joined.get_future();
  self.start(start_system_thread, "orvik-self", [&, started = go.get_future().share()] {
    started.wait();  // until `self` holds its thread
    joined.set_value(self.join_until(steady_clock::now() + std::chrono::hours(1)));
  });
  go.set_value();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(result.get());
  self.join();
}

}  // namespace
}  // namespace orvik::runtime
