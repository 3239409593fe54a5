#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "core/runtime/process_threads.hpp"
#include "core/win32/message_loop.hpp"

namespace orvik::win32 {
namespace {

// A loop thread as the event pump and the hot-key thread run one; it posts itself one message
// before it is ready.
struct LoopThread {
  MessageLoopQuit quit;
  std::atomic<bool> opened{false};
  std::atomic<int> messages{0};
  std::promise<void> ready;
  runtime::ProcessThread thread;

  void start() {
    thread.start(runtime::start_system_thread, "loop", [this] {
      opened = quit.open();
      if (!opened) return;
      PostThreadMessageW(GetCurrentThreadId(), WM_USER + 1, 0, 0);
      ready.set_value();
      MSG msg;
      while (quit.get_message(msg)) ++messages;
    });
  }
  bool ends_in_time() {
    return thread.join_until(std::chrono::steady_clock::now() + std::chrono::seconds(2));
  }
};

TEST(MessageLoopQuit, QuitBeforeTheLoopOpensKeepsItFromStarting) {
  LoopThread loop;
  loop.quit.quit();
  loop.start();
  ASSERT_TRUE(loop.ends_in_time());
  EXPECT_FALSE(loop.opened);
}

TEST(MessageLoopQuit, QuitEndsAnOpenLoopAfterWhatWasPostedBefore) {
  LoopThread loop;
  std::future<void> ready = loop.ready.get_future();
  loop.start();
  ready.wait();
  loop.quit.quit();
  loop.quit.quit();  // a second quit changes nothing
  ASSERT_TRUE(loop.ends_in_time());
  EXPECT_TRUE(loop.opened);
  EXPECT_EQ(loop.messages, 1);
}

// The quit comes while the thread may be anywhere in its start: before, while or after it
// opens its queue. Every loop ends.
TEST(MessageLoopQuit, QuitRacingTheOpenAlwaysEndsTheLoop) {
  for (int i = 0; i < 50; ++i) {
    LoopThread loop;
    loop.start();
    loop.quit.quit();
    ASSERT_TRUE(loop.ends_in_time()) << i;
  }
}

// A loop that ends other than through quit() leaves its thread free to end, and the thread's
// id may then be given to another thread: a later quit must post to nobody. Seen here on the
// loop's own thread, whose queue would hold that WM_QUIT.
TEST(MessageLoopQuit, QuitAfterTheLoopEndedOnItsOwnPostsNothing) {
  MessageLoopQuit quit;
  std::atomic<bool> opened{false};
  std::atomic<bool> quit_found{true};
  runtime::ProcessThread thread;
  thread.start(runtime::start_system_thread, "loop", [&] {
    opened = quit.open();
    PostQuitMessage(0);
    MSG msg;
    while (quit.get_message(msg)) {
    }
    quit.quit();
    quit_found = PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
  });
  thread.join();
  EXPECT_TRUE(opened);
  EXPECT_FALSE(quit_found);
}

}  // namespace
}  // namespace orvik::win32
