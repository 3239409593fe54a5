#pragma once
// The emergency stop: Ctrl+Alt+G in any running instance halts synthesised input in all of
// them. Two detached threads set a process-wide flag: "orvik-stop-hotkey" owns the global hot
// key, "orvik-stop-watcher" watches the named event that all instances of the logon session
// share (and clears the flag once another process resets it).
#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/input/input.hpp"
#include "core/runtime/thread_start.hpp"

namespace orvik::input {

inline constexpr const char* kStopEventName = "Local\\orvik-emergency-stop-event";

// The system calls of the stop machinery. The hot-key calls are made on the hot-key thread
// only, since a thread hot key arrives in the registering thread's queue.
class StopBackend {
 public:
  enum class Wait : uint8_t { Signalled, TimedOut, Failed };
  enum class Message : uint8_t { StopHotkey, Other, Quit };

  virtual ~StopBackend() = default;
  // Creates the named event, or opens it when it exists; false when neither works.
  virtual bool open_event() = 0;
  virtual Wait wait_event(uint32_t timeout_ms) = 0;
  virtual void set_event() = 0;
  // Ctrl+Alt+G for the calling thread; false while another instance holds it.
  virtual bool register_hotkey() = 0;
  // Blocks for the calling thread's next message.
  virtual Message next_message() = 0;
};

StopBackend& system_stop_backend();

class EmergencyStop {
 public:
  EmergencyStop(StopBackend& backend, InputBackend& input, Clock& clock,
                runtime::ThreadStarter starter = runtime::start_system_thread)
      : backend_(backend), input_(input), clock_(clock), starter_(std::move(starter)) {}

  // Starts both threads on the first call; later calls succeed at once. A stop already in
  // force is taken over before it returns, so no input of a fresh process slips through
  // before the watcher's first wait.
  [[nodiscard]] CoreResult<void> start();
  bool is_stopped() const { return stopped_.load(std::memory_order_relaxed); }
  // Whether the shared event exists; the first call creates or opens it.
  bool stop_event();
  void release_all_modifiers();

  // Thread bodies.
  void hotkey_main();
  void watcher_main();
  // One hot-key press: flag, event, modifiers.
  void on_hotkey();
  // Waits for the event to be signalled, holds the stop while it stays so, then clears it.
  void watch_once();

 private:
  // Takes over a stop raised elsewhere, unless this instance's own hot key already did.
  void take_over_stop();
  CoreResult<void> spawn_detached(const char* name, const char* what,
                                  void (EmergencyStop::*body)());

  StopBackend& backend_;
  InputBackend& input_;
  Clock& clock_;
  runtime::ThreadStarter starter_;
  std::atomic<bool> started_{false};
  std::atomic<bool> stopped_{false};
  std::once_flag event_once_;
  bool event_ok_ = false;
};

// The process's emergency stop; never destroyed.
EmergencyStop& emergency_stop();

[[nodiscard]] CoreResult<void> start_emergency_stop();
bool is_stopped();
void release_all_modifiers();

}  // namespace orvik::input
