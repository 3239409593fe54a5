// The stand-in named event and hot key: one event and one hot-key queue per process, shared by
// every user of the backend, as the system's objects are shared by every instance.
#include "core/input/hotkey_standin.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/input/hotkey.hpp"

namespace orvik {
namespace {

struct StandinSystem {
  std::mutex mutex;
  std::condition_variable changed;
  bool signalled = false;
  int pending_hotkeys = 0;
  uint64_t signalled_waits = 0;
};

StandinSystem& standin_system() {
  static StandinSystem* system = new StandinSystem();
  return *system;
}

class StandinStop final : public input::StopBackend {
 public:
  bool open_event() override { return true; }

  Wait wait_event(uint32_t timeout_ms) override {
    StandinSystem& s = standin_system();
    std::unique_lock lock(s.mutex);
    const bool set = s.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                        [&] { return s.signalled; });
    if (set) ++s.signalled_waits;
    return set ? Wait::Signalled : Wait::TimedOut;
  }

  void set_event() override { standin::set_stop_event(true); }
  bool register_hotkey() override { return true; }

  Message next_message() override {
    StandinSystem& s = standin_system();
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return s.pending_hotkeys > 0; });
    --s.pending_hotkeys;
    return Message::StopHotkey;
  }
};

}  // namespace

namespace standin {

void set_stop_event(bool signalled) {
  StandinSystem& s = standin_system();
  std::lock_guard lock(s.mutex);
  s.signalled = signalled;
  s.changed.notify_all();
}

bool stop_event_signalled() {
  StandinSystem& s = standin_system();
  std::lock_guard lock(s.mutex);
  return s.signalled;
}

uint64_t stop_event_signalled_waits() {
  StandinSystem& s = standin_system();
  std::lock_guard lock(s.mutex);
  return s.signalled_waits;
}

void press_stop_hotkey() {
  StandinSystem& s = standin_system();
  std::lock_guard lock(s.mutex);
  ++s.pending_hotkeys;
  s.changed.notify_all();
}

}  // namespace standin

input::StopBackend& input::system_stop_backend() {
  static StandinStop* backend = new StandinStop();
  return *backend;
}

}  // namespace orvik
