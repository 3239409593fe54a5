/*
 * Runs queued jobs on a fixed set of named worker threads. enqueue appends under the mutex and
 * wakes one worker; worker_loop takes jobs in order and exits once stopping is set and the queue
 * is empty. request_stop sets the flag and discards pending jobs without waiting. join_until lists
 * the workers still running at a deadline, and stop_and_join waits for all of them.
 */
#include "core/runtime/blocking_pool.hpp"

#include "core/system/console.hpp"
#include "core/text/unicode.hpp"

namespace orvik::runtime {

BlockingPool& start_process_pool(size_t threads, const ThreadStarter& starter) {
  try {
    // Never destroyed: abandoned tasks may still be running when the process exits.
    BlockingPool& pool = *new BlockingPool(threads, starter);
    register_process_threads(pool);
    return pool;
  } catch (const std::exception& e) {
    console::fatal(std::string("Failed building the Runtime: ") + e.what());
  }
}

BlockingPool& BlockingPool::instance() {
  static BlockingPool& pool = []() -> BlockingPool& {
    const unsigned hw = std::thread::hardware_concurrency();
    // At least two workers, even when the hardware count is 0 or 1.
    return start_process_pool(hw < 2 ? 2 : hw, start_system_thread);
  }();
  return pool;
}

BlockingPool::BlockingPool(size_t threads, const ThreadStarter& starter) {
  // Reserving first keeps emplace_back from moving threads already started.
  threads_.reserve(threads);
  try {
    for (size_t i = 0; i < threads; ++i) {
      threads_.emplace_back();
      threads_.back().start(starter, "orvik-worker-" + std::to_string(i + 1),
                            [this] { worker_loop(); });
    }
  } catch (...) {
    // The workers already started run on this object: they end before it goes.
    stop_and_join();
    throw;
  }
}

BlockingPool::~BlockingPool() {
  stop_and_join();
}

void BlockingPool::stop_and_join() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (ProcessThread& t : threads_) t.join();
}

void BlockingPool::request_stop() {
  std::deque<std::function<void()>> dropped;  // destroyed outside the lock
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(jobs_);
  }
  cv_.notify_all();
}

std::vector<std::string> BlockingPool::join_until(SteadyTime deadline) {
  std::vector<std::string> running;
  for (ProcessThread& t : threads_) {
    if (!t.join_until(deadline)) running.push_back(t.name());
  }
  return running;
}

std::string BlockingPool::panic_text(uint64_t id, const char* what) {
  // For id 7 the text begins "task 7 panicked", with the quoted message appended when one is
  // given.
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
      // After stop_and_join sets the flag, workers still drain queued jobs; request_stop empties
      // the queue first, so they return at once.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // The job runs outside the lock so other workers can take jobs meanwhile.
    job();
  }
}

}  // namespace orvik::runtime
