#include "core/input/hotkey_standin.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/input/hotkey.hpp"

namespace orvik::input {
namespace {

bool eventually(bool want, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (is_stopped() != want) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The process-wide machinery with its real threads against the stand-in event and hot key.
TEST(EmergencyStopProcess, StopsFromEventAndHotkeyAndClearsOnReset) {
  EXPECT_FALSE(is_stopped());
  standin::set_stop_event(true);
  EXPECT_FALSE(is_stopped());  // nothing watches before the threads start
  standin::set_stop_event(false);

  ASSERT_TRUE(start_emergency_stop());
  ASSERT_TRUE(start_emergency_stop());  // second call: no further threads

  standin::set_stop_event(true);  // another instance raises a stop
  ASSERT_TRUE(eventually(true, std::chrono::milliseconds(1500)));
  EXPECT_EQ(process_input().click(1, 1).error(), CoreError::win32(0, "stopped"));
  standin::set_stop_event(false);  // ...and ends it
  ASSERT_TRUE(eventually(false, std::chrono::milliseconds(1000)));

  standin::press_stop_hotkey();
  ASSERT_TRUE(eventually(true, std::chrono::milliseconds(1500)));
  EXPECT_TRUE(standin::stop_event_signalled());  // shared with the other instances
  standin::set_stop_event(false);
  ASSERT_TRUE(eventually(false, std::chrono::milliseconds(1000)));
}

}  // namespace
}  // namespace orvik::input
