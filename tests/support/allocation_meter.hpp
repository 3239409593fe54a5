#pragma once
// Counts what operator new hands out on the calling thread while a meter lives, so that a test
// can pin what an operation costs in memory without timing it. The unit-test program replaces
// the global operator new for this (allocation_meter.cpp).
#include <cstddef>

namespace orvik::test {

class AllocationMeter {
 public:
  AllocationMeter();
  ~AllocationMeter();
  AllocationMeter(const AllocationMeter&) = delete;
  AllocationMeter& operator=(const AllocationMeter&) = delete;

  // False where the program cannot replace operator new (under ThreadSanitizer): meters then
  // count nothing.
  static bool counts();

  // Bytes asked for since the meter started, freed or not.
  size_t bytes() const { return bytes_; }

 private:
  friend void count_allocation(size_t bytes);
  AllocationMeter* outer_;
  size_t bytes_ = 0;
};

}  // namespace orvik::test
