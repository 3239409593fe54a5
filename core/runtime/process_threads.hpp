#pragma once
// The threads that the process starts for itself (the event pump, the two emergency-stop
// threads, the blocking pool) serve the whole run and are ended before `main` returns: a thread
// that process exit kills in the middle of a system call can leave a lock of the system's
// loader or heap held, and the process then hangs in its exit (under Wine, the wineserver kills
// it after about half a second, and the shell sees status 137 instead of orvik's own). Each
// owner of such threads registers once; the end of the run asks every owner to stop and then
// waits for all of them within one short bound, after which the exit goes on regardless.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/thread_start.hpp"

namespace orvik::runtime {

using SteadyTime = std::chrono::steady_clock::time_point;

// The longest the end of a run waits for all the process's threads together.
inline constexpr std::chrono::milliseconds kProcessThreadsStopBound{300};

// A thread that is joined at the end of the run when its body has returned in time.
class ProcessThread {
 public:
  ProcessThread() = default;
  ProcessThread(ProcessThread&&) noexcept = default;
  ProcessThread& operator=(ProcessThread&&) = delete;  // would drop a running thread
  ~ProcessThread();

  // Starts `body` through `starter` on a thread called `name`; throws what the starter throws
  // (std::system_error).
  void start(const ThreadStarter& starter, std::string name, std::function<void()> body);
  const std::string& name() const { return name_; }

  // Joins once the body has returned, waiting until `deadline` at most. A body still running
  // then is detached and left to the process exit: false. True when there is nothing to join.
  // False at once on the thread itself (a fatal stop from a process thread).
  bool join_until(SteadyTime deadline);
  // Joins without a limit.
  void join();

 private:
  struct Ended {
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
  };

  // Shared with the body, which may outlive this object once detached.
  std::shared_ptr<Ended> ended_;
  std::thread thread_;
  std::string name_;
};

// What owns process threads: told to stop, then awaited.
class ThreadOwner {
 public:
  virtual ~ThreadOwner() = default;
  // Wakes every thread and tells it to end; returns at once.
  virtual void request_stop() = 0;
  // Joins every thread that has ended by `deadline`; returns the names of those still running.
  virtual std::vector<std::string> join_until(SteadyTime deadline) = 0;
};

class ThreadOwners {
 public:
  // An owner that comes after stop_all has begun is told to stop at once (its threads are not
  // awaited).
  void add(ThreadOwner& owner);
  // Asks every owner to stop, then waits for each until `deadline`; returns the names of the
  // threads left running, which a WARN line names too, so that an expired bound shows.
  std::vector<std::string> stop_all(SteadyTime deadline);

 private:
  std::mutex mutex_;
  std::vector<ThreadOwner*> owners_;
  bool stopping_ = false;
};

// The process's owners; never destroyed.
ThreadOwners& process_thread_owners();
void register_process_threads(ThreadOwner& owner);
// Ends the process's threads within `bound`; returns the names of those left running.
std::vector<std::string> stop_process_threads(
    std::chrono::milliseconds bound = kProcessThreadsStopBound);

// The end of a run: the process's threads stop when this leaves scope, before `main` returns.
// The fatal stop ends them itself (console::fatal); one that comes while this waits finds
// nothing left to stop.
class ProcessThreadsStop {
 public:
  ProcessThreadsStop() = default;
  ~ProcessThreadsStop() { stop_process_threads(); }
  ProcessThreadsStop(const ProcessThreadsStop&) = delete;
  ProcessThreadsStop& operator=(const ProcessThreadsStop&) = delete;
};

}  // namespace orvik::runtime
