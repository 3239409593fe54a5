#pragma once
// Clean-up that must happen even at the fatal stop, which ends the process without running a
// destructor: a temporary file to delete, a child's kill group to end. A guard's action runs
// exactly once, when the guard is destroyed or, if that comes first, at the fatal stop, from
// whichever thread the stop comes.
#include <functional>

namespace orvik {

class CleanupGuard {
 public:
  // The action must be quick and must not wait for other threads or their locks: actions run
  // one at a time, and a fatal stop or a guard's release on another thread waits for them.
  explicit CleanupGuard(std::function<void()> action);
  // Runs the action. During a fatal stop on another thread it waits for the process to end
  // instead, so an action never runs twice nor on state already released; a fatal stop that
  // comes while it runs lets it finish first.
  ~CleanupGuard();
  CleanupGuard(const CleanupGuard&) = delete;
  CleanupGuard& operator=(const CleanupGuard&) = delete;

  // Runs the action of every guard still alive, the newest first, and ends the process with
  // `status` at once (end_process_now). A fatal stop inside an action goes on with the actions
  // left.
  [[noreturn]] static void run_all_and_exit(int status);

 private:
  // Takes the guard off the list; false when it was not on it (its action has run).
  bool unlink();

  std::function<void()> action_;
  CleanupGuard* older_ = nullptr;
  CleanupGuard* newer_ = nullptr;
  bool linked_ = false;
};

}  // namespace orvik
