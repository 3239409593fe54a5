#pragma once
// The emergency stop: Ctrl+Alt+G in any running instance halts synthesised input in all of
// them. Two threads set a process-wide flag: "orvik-stop-hotkey" owns the global hot key,
// "orvik-stop-watcher" watches the named event that all instances of the logon session share
// (and clears the flag once another process resets it). They serve the whole run and end with
// the process's other threads (core/runtime/process_threads.hpp).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/error.hpp"
#include "core/input/input.hpp"
#include "core/runtime/process_threads.hpp"
#include "core/runtime/thread_start.hpp"

namespace orvik::input {

inline constexpr const char* kStopEventName = "Local\\orvik-emergency-stop-event";

// The system calls of the stop machinery. The hot-key calls are made on the hot-key thread
// only, since a thread hot key arrives in the registering thread's queue.
class StopBackend {
 public:
  enum class Wait : uint8_t { Signalled, TimedOut, Failed, Cancelled };
  enum class Message : uint8_t { StopHotkey, Other, Quit };

  virtual ~StopBackend() = default;
  // Creates the named event, or opens it when it exists; false when neither works.
  virtual bool open_event() = 0;
  // Cancelled, ahead of a signal, once cancel() has been called.
  virtual Wait wait_event(uint32_t timeout_ms) = 0;
  virtual void set_event() = 0;
  // Ctrl+Alt+G for the calling thread; false while another instance holds it.
  virtual bool register_hotkey() = 0;
  // Blocks for the calling thread's next message; Quit once cancel() has been called.
  virtual Message next_message() = 0;
  // Sleeps `ms` milliseconds; false, at once, once cancel() has been called.
  virtual bool pause(uint32_t ms) = 0;
  // Tells the stop threads to end, for good: wakes whatever wait they are in. Any thread.
  virtual void cancel() = 0;
};

// A backend of the real system: the shared named event and the global hot key.
std::unique_ptr<StopBackend> new_system_stop_backend();
// The process's backend; never destroyed.
StopBackend& system_stop_backend();

class EmergencyStop final : public runtime::ThreadOwner {
 public:
  EmergencyStop(StopBackend& backend, InputBackend& input,
                runtime::ThreadStarter starter = runtime::start_system_thread)
      : backend_(backend), input_(input), starter_(std::move(starter)) {}

  // Starts both threads on the first call; later calls succeed at once. A stop already in
  // force is taken over before it returns, so no input of a fresh process slips through
  // before the watcher's first wait.
  [[nodiscard]] CoreResult<void> start();
  bool is_stopped() const { return stopped_.load(std::memory_order_relaxed); }
  // Whether the shared event exists; the first call creates or opens it.
  bool stop_event();
  void release_all_modifiers();

  // The end of the run: both threads are told to end, then joined if they do in time.
  void request_stop() override { backend_.cancel(); }
  std::vector<std::string> join_until(runtime::SteadyTime deadline) override;

  // Thread bodies.
  void hotkey_main();
  void watcher_main();
  // One hot-key press: flag, event, modifiers.
  void on_hotkey();
  // Waits for the event to be signalled, holds the stop while it stays so, then clears it.
  // False when the threads are told to end (the flag then stays as it is).
  bool watch_once();

 private:
  // Takes over a stop raised elsewhere, unless this instance's own hot key already did.
  void take_over_stop();
  CoreResult<void> spawn(runtime::ProcessThread& thread, const char* name, const char* what,
                         void (EmergencyStop::*body)());

  StopBackend& backend_;
  InputBackend& input_;
  runtime::ThreadStarter starter_;
  runtime::ProcessThread watcher_;
  runtime::ProcessThread hotkey_;
  std::atomic<bool> started_{false};
  std::atomic<bool> stopped_{false};
  std::once_flag event_once_;
  bool event_ok_ = false;
};

// The process's emergency stop, stopped with the process's threads; never destroyed.
EmergencyStop& emergency_stop();

[[nodiscard]] CoreResult<void> start_emergency_stop();
bool is_stopped();
void release_all_modifiers();

}  // namespace orvik::input
