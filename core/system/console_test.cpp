#include "core/system/console.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/process_threads.hpp"
#include "core/system/cleanup_guard.hpp"

namespace orvik::console {
namespace {

void say(const char* line) {
  (void)write_all(Stream::Err, line);
}

// Says on standard error when the end of the run reaches its threads.
class SayingOwner final : public runtime::ThreadOwner {
 public:
  void request_stop() override { say("threads told\n"); }
  std::vector<std::string> join_until(runtime::SteadyTime) override {
    say("threads awaited\n");
    return {};
  }
};

// None of the process's threads is left to be cut off by the end, which under Wine can hang or
// change the status when that thread is loading a library.
TEST(ConsoleDeathTest, TheFatalStopEndsTheProcessThreadsBeforeTheCleanUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SayingOwner owner;
        runtime::register_process_threads(owner);
        const CleanupGuard guard([] { say("clean-up\n"); });
        fatal("broken");
      },
      testing::ExitedWithCode(101),
      "^orvik: fatal: broken\nthreads told\nthreads awaited\nclean-up\n$");
}

}  // namespace
}  // namespace orvik::console
