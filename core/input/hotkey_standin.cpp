// The stand-in named event and hot key: one event and one hot-key queue per process, shared by
// every user of the backend, as the system's objects are shared by every instance.
// ORVIK_STANDIN_STOP_AFTER_MS=N scripts the person at the keyboard for command-line tests:
// Ctrl+Alt+G arrives N ms after the hot key was registered.
#include "core/input/hotkey_standin.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/input/hotkey.hpp"
#include "core/system/env.hpp"

namespace orvik {
namespace {

// The scripted press, once per process.
std::optional<std::chrono::milliseconds> scripted_press() {
  static bool taken = false;
  if (std::exchange(taken, true)) return std::nullopt;
  const std::optional<std::string> text = env::get("ORVIK_STANDIN_STOP_AFTER_MS");
  if (!text || text->empty()) return std::nullopt;
  uint64_t ms = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9' || ms > 86'400'000) return std::nullopt;
    ms = ms * 10 + static_cast<uint64_t>(c - '0');
  }
  return std::chrono::milliseconds(ms);
}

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

// One backend per set of stop threads: the event and the hot-key queue are the system's, the
// cancellation is the backend's own, as each process's threads are woken by their own.
class StandinStop final : public input::StopBackend {
 public:
  bool open_event() override { return true; }

  Wait wait_event(uint32_t timeout_ms) override {
    StandinSystem& s = standin_system();
    std::unique_lock lock(s.mutex);
    s.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                       [&] { return cancelled_ || s.signalled; });
    if (cancelled_) return Wait::Cancelled;
    if (!s.signalled) return Wait::TimedOut;
    ++s.signalled_waits;
    return Wait::Signalled;
  }

  void set_event() override { standin::set_stop_event(true); }
  bool register_hotkey() override { return true; }

  Message next_message() override {
    StandinSystem& s = standin_system();
    std::unique_lock lock(s.mutex);
    const auto pending = [&] { return cancelled_ || s.pending_hotkeys > 0; };
    if (std::optional<std::chrono::milliseconds> after = scripted_press()) {
      if (!s.changed.wait_for(lock, *after, pending)) return Message::StopHotkey;
    }
    s.changed.wait(lock, pending);
    if (cancelled_) return Message::Quit;
    --s.pending_hotkeys;
    return Message::StopHotkey;
  }

  bool pause(uint32_t ms) override {
    StandinSystem& s = standin_system();
    std::unique_lock lock(s.mutex);
    return !s.changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return cancelled_; });
  }

  void cancel() override {
    StandinSystem& s = standin_system();
    std::lock_guard lock(s.mutex);
    cancelled_ = true;
    s.changed.notify_all();
  }

 private:
  bool cancelled_ = false;  // guarded by the system's mutex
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

std::unique_ptr<input::StopBackend> input::new_system_stop_backend() {
  return std::make_unique<StandinStop>();
}

input::StopBackend& input::system_stop_backend() {
  static input::StopBackend* backend = new_system_stop_backend().release();
  return *backend;
}

}  // namespace orvik
