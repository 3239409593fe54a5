#pragma once
// A small pool of worker threads for blocking work (captures, encoding, text recognition,
// region detection). The caller awaits a Task, optionally with a time limit; a task abandoned
// at its limit keeps running to completion on its worker and its result is dropped, so no
// handle ever blocks on destruction. The process pool's workers end with the run
// (core/runtime/process_threads.hpp).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/result.hpp"
#include "core/runtime/process_threads.hpp"
#include "core/runtime/thread_start.hpp"

namespace orvik::runtime {

// Why a task produced no value: the description of its failure ("task 3 panicked with
// message ...").
struct TaskFailure {
  std::string description;
};

template <class T>
class Task {
 public:
  struct State {
    std::mutex mutex;
    std::condition_variable done_cv;
    std::optional<Result<T, TaskFailure>> result;
  };

  explicit Task(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // The result, or nothing when the limit passes first.
  std::optional<Result<T, TaskFailure>> wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    if (!state_->done_cv.wait_for(lock, limit, [&] { return state_->result.has_value(); })) {
      return std::nullopt;
    }
    return std::move(state_->result);
  }

  Result<T, TaskFailure> wait() {
    std::unique_lock lock(state_->mutex);
    state_->done_cv.wait(lock, [&] { return state_->result.has_value(); });
    return std::move(*state_->result);
  }

 private:
  std::shared_ptr<State> state_;
};

class BlockingPool final : public ThreadOwner {
 public:
  // The process-wide pool, started on first use; a pool that cannot start is a fatal stop.
  static BlockingPool& instance();

  // Workers are called "orvik-worker-1" and on. Throws std::system_error when a worker cannot
  // be started; the workers already started are stopped and joined first.
  explicit BlockingPool(size_t threads, const ThreadStarter& starter = start_system_thread);
  ~BlockingPool() override;
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  template <class F>
  auto spawn(F f) -> Task<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    auto state = std::make_shared<typename Task<T>::State>();
    const uint64_t id = next_id_++;
    enqueue([state, id, f = std::move(f)]() mutable {
      std::optional<Result<T, TaskFailure>> result;
      try {
        result.emplace(f());
      } catch (const std::exception& e) {
        result.emplace(Err(TaskFailure{panic_text(id, e.what())}));
      } catch (...) {
        result.emplace(Err(TaskFailure{panic_text(id, nullptr)}));
      }
      std::lock_guard lock(state->mutex);
      state->result = std::move(result);
      state->done_cv.notify_all();
    });
    return Task<T>(state);
  }

  // The end of the run: queued tasks that no worker has begun are dropped (nobody awaits them
  // any more); a task under way runs on, and its worker is joined if it ends in time.
  void request_stop() override;
  std::vector<std::string> join_until(SteadyTime deadline) override;

 private:
  static std::string panic_text(uint64_t id, const char* what);
  void enqueue(std::function<void()> job);
  void worker_loop();
  void stop_and_join();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<ProcessThread> threads_;
  bool stopping_ = false;
  std::atomic<uint64_t> next_id_{1};
};

// Starts a pool that serves the rest of the run and stops with the process's threads; a pool
// that cannot start is the fatal stop with "Failed building the Runtime".
BlockingPool& start_process_pool(size_t threads, const ThreadStarter& starter);

template <class F>
auto spawn_blocking(F f) {
  return BlockingPool::instance().spawn(std::move(f));
}

}  // namespace orvik::runtime
