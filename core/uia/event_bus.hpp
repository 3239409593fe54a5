#pragma once
// The process-wide signal that something on the desktop changed. WinEvent hooks on the
// "orvik-event-pump" thread count accepted events in a generation counter and wake every
// waiter; searches sleep on it between attempts instead of polling on a fixed beat.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace orvik::uia {

class EventBus {
 public:
  uint64_t generation() const { return generation_.load(); }

  // The generation once it exceeds `since`, or nothing when `timeout_ms` passes first.
  std::optional<uint64_t> wait_for_change(uint64_t since, uint64_t timeout_ms);

  // Counts one change and wakes every waiter; the increment comes before the wake.
  void notify_change();

 private:
  std::atomic<uint64_t> generation_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
};

// The process-wide bus; the first call creates it and starts its event pump.
EventBus& event_bus();

// The WinEvent object ids that count: the window itself (OBJID_WINDOW) or its client area
// (OBJID_CLIENT).
constexpr bool counts_as_change(int32_t id_object) {
  return id_object == 0 || id_object == -4;
}

// The hook procedure's work: counts the event on the published bus. Events that arrive
// before the bus is published are dropped.
void accept_winevent(int32_t id_object);

// Backend: starts the pump thread that feeds accept_winevent (none in the stand-in); it ends
// with the process's other threads (core/runtime/process_threads.hpp).
void start_event_pump();

}  // namespace orvik::uia
