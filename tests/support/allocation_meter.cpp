#include "tests/support/allocation_meter.hpp"

#include <cstdlib>
#include <new>

namespace orvik::test {
namespace {

thread_local AllocationMeter* current = nullptr;

}  // namespace

void count_allocation(size_t bytes) {
  for (AllocationMeter* meter = current; meter != nullptr; meter = meter->outer_) {
    meter->bytes_ += bytes;
  }
}

AllocationMeter::AllocationMeter() : outer_(current) {
  current = this;
}

AllocationMeter::~AllocationMeter() {
  current = outer_;
}

}  // namespace orvik::test

// ThreadSanitizer's runtime defines operator new and delete for good: no meter under it.
#if defined(__SANITIZE_THREAD__)
#define ORVIK_ALLOCATION_METER 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVIK_ALLOCATION_METER 0
#endif
#endif
#ifndef ORVIK_ALLOCATION_METER
#define ORVIK_ALLOCATION_METER 1
#endif

bool orvik::test::AllocationMeter::counts() {
  return ORVIK_ALLOCATION_METER != 0;
}

#if ORVIK_ALLOCATION_METER
// Every unaligned form is replaced, so that no allocation meets a deallocation of another
// allocator (a sanitizer's runtime replaces whichever forms the program leaves to it).
namespace {

void* allocate(std::size_t size) {
  orvik::test::count_allocation(size);
  while (true) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* allocate_or_null(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
#endif  // ORVIK_ALLOCATION_METER
