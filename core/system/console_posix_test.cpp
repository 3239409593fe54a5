#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/system/console.hpp"

namespace orvik::console {
namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVIK_TEST_OWN_ALLOCATOR 1
#endif
#endif

// Leaves the process `room` bytes of address space beyond what it uses now.
void limit_address_space(rlim_t room) {
  unsigned long pages = 0;  // in use, as the kernel counts them
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const rlimit limit{pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room, RLIM_INFINITY};
  if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
}

// The fatal stop that answers std::bad_alloc has no memory for a copy of its message.
TEST(ConsoleDeathTest, TheFatalStopEndsWithItsMessageWhenMemoryIsShort) {
#ifdef ORVIK_TEST_OWN_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator ends the process on its own when memory is short";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string message(8 << 20, 'x');
  EXPECT_EXIT(
      {
        limit_address_space(4 << 20);  // too little for the message's copy
        fatal(message);
      },
      testing::ExitedWithCode(101), testing::Eq("orvik: fatal: " + message + "\n"));
}

}  // namespace
}  // namespace orvik::console
