#include "core/runtime/process_threads.hpp"

#include <utility>

#include "core/log.hpp"
#include "core/system/thread_name.hpp"

namespace orvik::runtime {

ProcessThread::~ProcessThread() {
  // Never destroyed joinable (that aborts the process): an owner that was not stopped lets
  // its thread run on to the process exit, as a detached thread would.
  if (thread_.joinable()) thread_.detach();
}

void ProcessThread::start(const ThreadStarter& starter, std::string name,
                          std::function<void()> body) {
  auto ended = std::make_shared<Ended>();
  thread_ = starter([ended, name, body = std::move(body)] {
    set_current_thread_name(name);
    body();
    std::lock_guard lock(ended->mutex);
    ended->ended = true;
    ended->cv.notify_all();
  });
  ended_ = std::move(ended);
  name_ = std::move(name);
}

bool ProcessThread::join_until(SteadyTime deadline) {
  if (!thread_.joinable()) return true;
  if (thread_.get_id() == std::this_thread::get_id()) return false;
  {
    std::unique_lock lock(ended_->mutex);
    if (!ended_->cv.wait_until(lock, deadline, [&] { return ended_->ended; })) {
      thread_.detach();
      return false;
    }
  }
  thread_.join();  // the body has returned: only the thread's own exit is left
  return true;
}

void ProcessThread::join() {
  if (thread_.joinable()) thread_.join();
}

void ThreadOwners::add(ThreadOwner& owner) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    lock.unlock();
    owner.request_stop();
    return;
  }
  owners_.push_back(&owner);
}

std::vector<std::string> ThreadOwners::stop_all(SteadyTime deadline) {
  std::vector<ThreadOwner*> owners;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    owners.swap(owners_);
  }
  // All are told first, so their threads wind down together within the one bound.
  for (ThreadOwner* owner : owners) owner->request_stop();
  std::vector<std::string> running;
  for (ThreadOwner* owner : owners) {
    for (std::string& name : owner->join_until(deadline)) running.push_back(std::move(name));
  }
  if (!running.empty()) {
    std::string names;
    for (const std::string& name : running) names += (names.empty() ? "" : ", ") + name;
    ORVIK_WARN("orvik_core::runtime::process_threads",
               "threads still running at the end of the run", {"threads", log::dbg(names)});
  }
  return running;
}

ThreadOwners& process_thread_owners() {
  static ThreadOwners* owners = new ThreadOwners();
  return *owners;
}

void register_process_threads(ThreadOwner& owner) {
  process_thread_owners().add(owner);
}

std::vector<std::string> stop_process_threads(std::chrono::milliseconds bound) {
  return process_thread_owners().stop_all(std::chrono::steady_clock::now() + bound);
}

}  // namespace orvik::runtime
