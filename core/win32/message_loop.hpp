#pragma once
// Ends a thread's GetMessageW loop from another thread with WM_QUIT. A thread message can be
// posted only once the thread has a message queue, so the loop's thread opens its queue first
// and learns there whether the quit has already come.
#include <windows.h>

#include <mutex>

namespace orvik::win32 {

class MessageLoopQuit {
 public:
  // On the loop's thread, before its first GetMessageW: gives the thread its message queue.
  // False when quit() came first: the loop must not start.
  bool open();
  // On the loop's thread: waits for its next message; false once the loop has ended (WM_QUIT,
  // from quit() or not, or a failure). The thread may then end and its id be given to another
  // thread, so a later quit() posts nothing.
  bool get_message(MSG& msg);
  // Any thread: ends the open loop, or keeps the loop that has not opened from starting.
  void quit();

 private:
  std::mutex mutex_;
  DWORD thread_id_ = 0;
  bool quit_ = false;
};

}  // namespace orvik::win32
