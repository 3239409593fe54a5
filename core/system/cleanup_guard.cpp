#include "core/system/cleanup_guard.hpp"

#include <mutex>

#include "core/system/process_end.hpp"

namespace orvik {
namespace {

struct Registry {
  // Recursive: a fatal stop inside an action, or a guard made or destroyed by one, comes on
  // the thread that already holds it.
  std::recursive_mutex mutex;
  CleanupGuard* newest = nullptr;
};

// Never destroyed: the fatal stop may come while static objects are being torn down.
Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

}  // namespace

CleanupGuard::CleanupGuard(std::function<void()> action) : action_(std::move(action)) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  older_ = r.newest;
  if (older_ != nullptr) older_->newer_ = this;
  r.newest = this;
  linked_ = true;
}

CleanupGuard::~CleanupGuard() {
  // Under the lock: a fatal stop on another thread lets this action finish before the end.
  std::lock_guard lock(registry().mutex);
  if (unlink()) action_();
}

bool CleanupGuard::unlink() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (!linked_) return false;
  if (newer_ != nullptr) {
    newer_->older_ = older_;
  } else {
    r.newest = older_;
  }
  if (older_ != nullptr) older_->newer_ = newer_;
  older_ = newer_ = nullptr;
  linked_ = false;
  return true;
}

void CleanupGuard::run_all_and_exit(int status) {
  Registry& r = registry();
  // Held until the process ends: no guard is destroyed under a running action, and a second
  // fatal stop on another thread waits for this one.
  r.mutex.lock();
  while (CleanupGuard* newest = r.newest) {
    newest->unlink();  // before it runs, so that a nested stop does not run it again
    try {
      newest->action_();
    } catch (...) {  // the other actions still run
    }
  }
  end_process_now(status);
}

}  // namespace orvik
