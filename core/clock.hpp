#pragma once
// Time as a dependency: production code asks a Clock for "now" and for sleeps, so tests can
// drive waits, retries and expiry with a manual clock instead of real time.
#include <chrono>
#include <cstdint>
#include <mutex>

namespace orvik {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  virtual time_point now() const = 0;
  virtual void sleep_for(duration d) = 0;
};

// The steady clock and real sleeps.
Clock& system_clock();

// A clock that only moves when told to; sleep_for advances it at once.
class ManualClock final : public Clock {
 public:
  time_point now() const override;
  void sleep_for(duration d) override;
  void advance(duration d);

 private:
  mutable std::mutex mutex_;
  time_point now_{std::chrono::hours(1)};
};

// start + ms, saturating at the largest representable time instead of overflowing.
Clock::time_point deadline_after(Clock::time_point start, uint64_t ms);

// Whole milliseconds from `from` to `to` (0 when `to` is earlier), truncated.
uint64_t elapsed_ms(Clock::time_point from, Clock::time_point to);

}  // namespace orvik
