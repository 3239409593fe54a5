#include "core/runtime/blocking_pool.hpp"

#include <system_error>

#include "core/system/console.hpp"
#include "core/text/unicode.hpp"

namespace orvik::runtime {

BlockingPool& BlockingPool::instance() {
  // Never destroyed: abandoned tasks may still be running when the process exits.
  static BlockingPool* pool = [] {
    try {
      const unsigned hw = std::thread::hardware_concurrency();
      return new BlockingPool(hw < 2 ? 2 : hw);
    } catch (const std::system_error& e) {
      console::fatal(std::string("Failed building the Runtime: ") + e.what());
    }
  }();
  return *pool;
}

BlockingPool::BlockingPool(size_t threads) {
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { worker_loop(); });
}

BlockingPool::~BlockingPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (std::thread& t : threads_) t.join();
}

std::string BlockingPool::panic_text(uint64_t id, const char* what) {
  std::string text = "task " + std::to_string(id) + " panicked";
  if (what != nullptr) text += " with message " + text::debug_quote(what);
  return text;
}

void BlockingPool::enqueue(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void BlockingPool::worker_loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace orvik::runtime
