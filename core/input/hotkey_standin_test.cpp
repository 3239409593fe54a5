#include "core/input/hotkey_standin.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/input/hotkey.hpp"

namespace orvik::input {
namespace {

template <class Condition>
bool eventually(Condition holds, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool eventually(bool stopped, std::chrono::milliseconds limit) {
  return eventually([stopped] { return is_stopped() == stopped; }, limit);
}

// The process-wide machinery with its real threads against the stand-in event and hot key.
// Each run ends with the event reset and the flag clear, so the test repeats in one process.
TEST(EmergencyStopProcess, StopsFromEventAndHotkeyAndClearsOnReset) {
  ASSERT_TRUE(start_emergency_stop());
  ASSERT_TRUE(start_emergency_stop());  // second call: no further threads

  standin::set_stop_event(true);  // another instance raises a stop
  ASSERT_TRUE(eventually(true, std::chrono::milliseconds(1500)));
  EXPECT_EQ(process_input().click(1, 1).error(), CoreError::win32(0, "stopped"));
  standin::set_stop_event(false);  // ...and ends it
  ASSERT_TRUE(eventually(false, std::chrono::milliseconds(1000)));

  const uint64_t seen = standin::stop_event_signalled_waits();
  standin::press_stop_hotkey();
  ASSERT_TRUE(eventually(true, std::chrono::milliseconds(1500)));
  // Shared with the other instances; the hot-key thread signals it just after the flag.
  // A reset before the watcher has seen the event would leave the flag set, as on Windows.
  EXPECT_TRUE(eventually([&] { return standin::stop_event_signalled_waits() > seen; },
                         std::chrono::milliseconds(1000)));
  standin::set_stop_event(false);
  ASSERT_TRUE(eventually(false, std::chrono::milliseconds(1000)));
}

class NoInput final : public InputBackend {
 public:
  uint32_t send_input(std::span<const InputEvent> events) override {
    return static_cast<uint32_t>(events.size());
  }
  VirtualScreen virtual_screen() override { return {}; }
};

// A second set of stop threads over the same stand-in event and hot key, told to end while
// waiting for a stop and while holding one.
TEST(EmergencyStopProcess, ThreadsEndWhenToldAndAreJoined) {
  for (const bool stop_in_force : {false, true}) {
    standin::set_stop_event(stop_in_force);
    const std::unique_ptr<StopBackend> backend = new_system_stop_backend();
    NoInput input;
    EmergencyStop stop(*backend, input);
    ASSERT_TRUE(stop.start());
    EXPECT_EQ(stop.is_stopped(), stop_in_force);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // both threads in their waits
    stop.request_stop();
    EXPECT_EQ(stop.join_until(std::chrono::steady_clock::now() + std::chrono::seconds(2)),
              std::vector<std::string>{})
        << stop_in_force;
    EXPECT_EQ(stop.is_stopped(), stop_in_force);
  }
  standin::set_stop_event(false);
  EXPECT_TRUE(eventually(false, std::chrono::milliseconds(1000)));  // the process's own, if any
}

}  // namespace
}  // namespace orvik::input
