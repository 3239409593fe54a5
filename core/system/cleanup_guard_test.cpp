#include "core/system/cleanup_guard.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/system/console.hpp"

namespace orvik {
namespace {

using namespace std::chrono_literals;

// The actions write their name to standard error, where the death tests read it; unbuffered,
// as the program's own output is, since the end of the process flushes no buffer.
void say_now(const char* line) {
  (void)console::write_all(console::Stream::Err, line);
}
auto say(const char* line) {
  return [line] { say_now(line); };
}

TEST(CleanupGuardDeathTest, TheFatalStopRunsTheLiveGuardsOnceNewestFirst) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const CleanupGuard older(say("older\n"));
        { const CleanupGuard gone(say("gone\n")); }
        const CleanupGuard newer(say("newer\n"));
        CleanupGuard::run_all_and_exit(101);
      },
      testing::ExitedWithCode(101), "^gone\nnewer\nolder\n$");
}

TEST(CleanupGuardDeathTest, AFatalStopInsideAnActionGoesOnWithTheOthers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const CleanupGuard last(say("last\n"));
        const CleanupGuard nesting([] {
          say_now("nesting\n");
          const CleanupGuard made_by_an_action(say("made\n"));
          CleanupGuard::run_all_and_exit(7);
        });
        const CleanupGuard first(say("first\n"));
        CleanupGuard::run_all_and_exit(101);
      },
      testing::ExitedWithCode(7), "^first\nnesting\nmade\nlast\n$");
}

// An owner that lets its guard go while the stop runs the action must wait, or it would free
// what the action uses and run the action a second time.
TEST(CleanupGuardDeathTest, ReleasingAGuardDuringAStopOnAnotherThreadWaitsForTheEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atomic<bool> started = false;
        auto guard = std::make_unique<CleanupGuard>([&started] {
          started = true;
          std::this_thread::sleep_for(200ms);
          say_now("action\n");
        });
        std::thread([] { CleanupGuard::run_all_and_exit(101); }).detach();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!started && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(1ms);
        }
        guard.reset();
        say_now("released\n");
        std::_Exit(1);
      },
      testing::ExitedWithCode(101), "^action\n$");
}

}  // namespace
}  // namespace orvik
