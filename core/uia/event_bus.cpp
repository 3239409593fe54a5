#include "core/uia/event_bus.hpp"

#include <algorithm>
#include <chrono>

#include "core/clock.hpp"

namespace orvik::uia {
namespace {

std::atomic<EventBus*> g_published{nullptr};

// Bounds a single sleep so that a far deadline never reaches the platform's time conversion.
constexpr auto kLongestSleep = std::chrono::hours(1);

}  // namespace

std::optional<uint64_t> EventBus::wait_for_change(uint64_t since, uint64_t timeout_ms) {
  using Steady = std::chrono::steady_clock;
  const Steady::time_point deadline = deadline_after(Steady::now(), timeout_ms);
  std::unique_lock lock(mutex_);
  while (true) {
    if (const uint64_t current = generation_.load(); current > since) return current;
    const Steady::time_point now = Steady::now();
    if (now >= deadline) return std::nullopt;
    const Steady::time_point until =
        deadline - now > kLongestSleep ? now + kLongestSleep : deadline;
    changed_.wait_until(lock, until);
  }
}

void EventBus::notify_change() {
  generation_.fetch_add(1);
  // Taking the lock once orders the increment with a waiter that has tested the counter but
  // not yet slept, so no wake-up is lost.
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

EventBus& event_bus() {
  static EventBus& bus = []() -> EventBus& {
    auto* created = new EventBus();  // lives until the process exits
    start_event_pump();
    g_published.store(created);
    return *created;
  }();
  return bus;
}

void accept_winevent(int32_t id_object) {
  if (!counts_as_change(id_object)) return;
  if (EventBus* bus = g_published.load()) bus->notify_change();
}

}  // namespace orvik::uia
