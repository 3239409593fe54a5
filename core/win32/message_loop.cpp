#include "core/win32/message_loop.hpp"

#include <utility>

namespace orvik::win32 {

bool MessageLoopQuit::open() {
  {
    // A queue costs the thread its windowing set-up (under Wine, perhaps the display driver).
    std::lock_guard lock(mutex_);
    if (quit_) return false;
  }
  MSG msg;
  (void)PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // creates the queue
  std::lock_guard lock(mutex_);
  if (quit_) return false;
  thread_id_ = GetCurrentThreadId();
  return true;
}

bool MessageLoopQuit::get_message(MSG& msg) {
  if (GetMessageW(&msg, nullptr, 0, 0) > 0) return true;
  std::lock_guard lock(mutex_);
  thread_id_ = 0;
  return false;
}

void MessageLoopQuit::quit() {
  std::lock_guard lock(mutex_);
  if (std::exchange(quit_, true)) return;
  // Refused only once the thread has gone, which needs nothing more.
  if (thread_id_ != 0) (void)PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
}

}  // namespace orvik::win32
