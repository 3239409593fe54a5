#include "core/clock.hpp"

#include <thread>

namespace orvik {
namespace {

class SystemClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(duration d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

Clock::time_point ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualClock::sleep_for(duration d) {
  advance(d);
}

void ManualClock::advance(duration d) {
  std::lock_guard lock(mutex_);
  now_ += d;
}

Clock::time_point deadline_after(Clock::time_point start, uint64_t ms) {
  using namespace std::chrono;
  const auto headroom = duration_cast<milliseconds>(Clock::time_point::max() - start).count();
  if (ms >= static_cast<uint64_t>(headroom)) return Clock::time_point::max();
  return start + milliseconds(static_cast<int64_t>(ms));
}

uint64_t elapsed_ms(Clock::time_point from, Clock::time_point to) {
  if (to <= from) return 0;
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace orvik
