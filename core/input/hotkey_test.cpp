#include "core/input/hotkey.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <system_error>
#include <vector>

namespace orvik::input {
namespace {

class ScriptedStop final : public StopBackend {
 public:
  bool open_event() override {
    ++opens;
    return event_exists;
  }
  Wait wait_event(uint32_t timeout_ms) override {
    waits.push_back(timeout_ms);
    if (cancelled) return Wait::Cancelled;
    if (timeout_ms == 0) {
      if (polls_signalled == 0) return Wait::TimedOut;
      --polls_signalled;
      return Wait::Signalled;
    }
    if (waits_before_signal == 0) return Wait::Signalled;
    --waits_before_signal;
    return Wait::Failed;
  }
  void set_event() override { ++sets; }
  bool register_hotkey() override { return ++registrations > refusals; }
  Message next_message() override {
    if (cancelled || messages.empty()) return Message::Quit;
    const Message m = messages.front();
    messages.pop_front();
    return m;
  }
  bool pause(uint32_t ms) override {
    pauses.push_back(ms);
    if (pauses_before_cancel == 0) cancelled = true;
    --pauses_before_cancel;
    return !cancelled;
  }
  void cancel() override { cancelled = true; }

  bool event_exists = true;
  int opens = 0, sets = 0, registrations = 0, refusals = 0;
  int waits_before_signal = 0, polls_signalled = 0;
  int pauses_before_cancel = -1;  // never
  bool cancelled = false;
  std::vector<uint32_t> waits;
  std::vector<uint32_t> pauses;
  std::deque<Message> messages;
};

class CountingInput final : public InputBackend {
 public:
  uint32_t send_input(std::span<const InputEvent> events) override {
    calls.emplace_back(events.begin(), events.end());
    return static_cast<uint32_t>(events.size());
  }
  VirtualScreen virtual_screen() override { return {}; }
  std::vector<std::vector<InputEvent>> calls;
};

// Records the thread bodies instead of running them; refuses the start numbered `refuse`.
struct RecordingStarter {
  std::vector<std::function<void()>> bodies;
  int refuse = -1;

  runtime::ThreadStarter starter() {
    return [this](std::function<void()> body) {
      if (static_cast<int>(bodies.size()) == refuse) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      bodies.push_back(std::move(body));
      return std::thread();
    };
  }
};

struct Harness {
  ScriptedStop backend;
  CountingInput input;
  RecordingStarter threads;
  EmergencyStop stop{backend, input, threads.starter()};
};

TEST(EmergencyStop, ReleaseSendsFiveModifierKeyUpsInOneCall) {
  Harness h;
  h.stop.release_all_modifiers();
  ASSERT_EQ(h.input.calls.size(), 1u);
  std::vector<uint16_t> keys;
  for (const InputEvent& e : h.input.calls[0]) {
    EXPECT_EQ(e.flags, kKeyUp);
    keys.push_back(e.vk);
  }
  EXPECT_EQ(keys, (std::vector<uint16_t>{0x10, 0x11, 0x12, 0x5B, 0x5C}));
}

TEST(EmergencyStop, HotkeyRetriesEveryThreeSecondsAndActsOnEveryPress) {
  Harness h;
  h.backend.refusals = 2;
  h.backend.messages = {StopBackend::Message::Other, StopBackend::Message::StopHotkey,
                        StopBackend::Message::StopHotkey};
  h.stop.hotkey_main();  // ends at the Quit after the scripted messages
  EXPECT_EQ(h.backend.registrations, 3);
  EXPECT_EQ(h.backend.pauses, (std::vector<uint32_t>{3000, 3000}));
  EXPECT_TRUE(h.stop.is_stopped());
  EXPECT_EQ(h.backend.opens, 1);  // the event is opened once and reused
  EXPECT_EQ(h.backend.sets, 2);
  EXPECT_EQ(h.input.calls.size(), 2u);
}

TEST(EmergencyStop, HotkeyWithoutEventStillStopsLocally) {
  Harness h;
  h.backend.event_exists = false;
  h.stop.on_hotkey();
  EXPECT_TRUE(h.stop.is_stopped());
  EXPECT_EQ(h.backend.sets, 0);
  EXPECT_EQ(h.input.calls.size(), 1u);
  h.stop.watcher_main();  // returns at once without an event
  EXPECT_TRUE(h.stop.is_stopped());
}

TEST(EmergencyStop, WatcherHoldsTheStopWhileSignalledThenClearsIt) {
  Harness h;
  h.backend.waits_before_signal = 2;  // two failed waits, then the event is signalled
  h.backend.polls_signalled = 3;      // it stays signalled for three polls
  EXPECT_TRUE(h.stop.watch_once());
  EXPECT_EQ(h.backend.waits, (std::vector<uint32_t>{1000, 1000, 1000, 0, 0, 0, 0}));
  EXPECT_EQ(h.backend.pauses, (std::vector<uint32_t>{200, 200, 200}));
  EXPECT_FALSE(h.stop.is_stopped());
  EXPECT_EQ(h.input.calls.size(), 1u);  // modifiers released on receipt
}

TEST(EmergencyStop, OwnStopIsNotReleasedTwiceByTheWatcher) {
  Harness h;
  h.stop.on_hotkey();
  EXPECT_TRUE(h.stop.watch_once());
  EXPECT_EQ(h.input.calls.size(), 1u);
}

// The end of the run wakes each thread wherever it waits; the flag stays as it was.
TEST(EmergencyStop, StopRequestEndsEveryWait) {
  {  // the hot-key thread, between two registration attempts
    Harness h;
    h.backend.refusals = 100;
    h.backend.pauses_before_cancel = 1;
    h.stop.hotkey_main();
    EXPECT_EQ(h.backend.registrations, 2);
    EXPECT_EQ(h.backend.pauses, (std::vector<uint32_t>{3000, 3000}));
  }
  {  // the hot-key thread, in its message loop
    Harness h;
    h.backend.messages = {StopBackend::Message::Other, StopBackend::Message::Other};
    h.stop.request_stop();
    h.stop.hotkey_main();
    EXPECT_EQ(h.backend.messages.size(), 2u);  // none taken
  }
  {  // the watcher, waiting for a stop
    Harness h;
    h.stop.request_stop();
    h.stop.watcher_main();
    EXPECT_EQ(h.backend.waits, (std::vector<uint32_t>{1000}));
    EXPECT_FALSE(h.stop.is_stopped());
  }
  {  // the watcher, holding a stop in force
    Harness h;
    h.backend.polls_signalled = 5;
    h.backend.pauses_before_cancel = 0;
    EXPECT_FALSE(h.stop.watch_once());
    EXPECT_EQ(h.backend.pauses, (std::vector<uint32_t>{200}));
    EXPECT_TRUE(h.stop.is_stopped());
  }
}

TEST(EmergencyStop, StartsBothThreadsOnce) {
  Harness h;
  ASSERT_TRUE(h.stop.start());
  ASSERT_TRUE(h.stop.start());
  EXPECT_EQ(h.threads.bodies.size(), 2u);
  EXPECT_FALSE(h.stop.is_stopped());
  EXPECT_EQ(h.backend.waits, (std::vector<uint32_t>{0}));  // one look at the event, no wait
}

TEST(EmergencyStop, StopInForceAtStartIsSeenBeforeStartReturns) {
  Harness h;
  h.backend.polls_signalled = 1;
  ASSERT_TRUE(h.stop.start());
  EXPECT_TRUE(h.stop.is_stopped());  // no thread has run yet
  EXPECT_EQ(h.input.calls.size(), 1u);
  EXPECT_EQ(h.backend.opens, 1);
}

TEST(EmergencyStop, NeverStartedIsNeverStopped) {
  Harness h;
  h.backend.polls_signalled = 1;
  EXPECT_FALSE(h.stop.is_stopped());
  EXPECT_EQ(h.backend.opens, 0);
}

TEST(EmergencyStop, RefusedThreadsAreTheStartError) {
  const struct {
    int refuse;
    std::string prefix;
    size_t started;
  } cases[] = {{0, "COM initialization failed: spawn stop watcher: ", 0},
               {1, "COM initialization failed: spawn hotkey thread: ", 1}};
  for (const auto& c : cases) {
    Harness h;
    h.threads.refuse = c.refuse;
    const CoreResult<void> started = h.stop.start();
    ASSERT_FALSE(started.ok());
    EXPECT_TRUE(started.error().message().starts_with(c.prefix)) << started.error().message();
    EXPECT_EQ(h.threads.bodies.size(), c.started);
    EXPECT_TRUE(h.stop.start());  // the attempt counts as the start
    EXPECT_EQ(h.threads.bodies.size(), c.started);
  }
}

}  // namespace
}  // namespace orvik::input
