#pragma once
// Awaiting a capture or encoding on the blocking pool from a session operation.
#include <utility>

#include "core/error.hpp"
#include "core/log.hpp"
#include "core/runtime/blocking_pool.hpp"
#include "session/core_result.hpp"
#include "session/error.hpp"

namespace orvik {

// Waits for the task. Its CoreError becomes SessionError::Core; a task that ended abnormally
// is Core(WorkerPanic) with the pool's description of the failure.
template <class T>
SessionResult<T> await_blocking(runtime::Task<CoreResult<T>> task) {
  Result<CoreResult<T>, runtime::TaskFailure> done = task.wait();
  if (!done) return Err(SessionError::from_core(CoreError::worker_panic(done.error().description)));
  return lift(std::move(done).value());
}

// Runs `work` (returning a CoreResult) on the pool, under the caller's log spans, and awaits
// it as above.
template <class F>
auto run_blocking(runtime::BlockingPool& pool, F work) {
  return await_blocking(
      pool.spawn([spans = log::current_spans(), work = std::move(work)]() mutable {
        const log::AdoptedSpans adopted(std::move(spans));
        return work();
      }));
}

}  // namespace orvik
