#include <aclapi.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/input/hotkey.hpp"
#include "tests/support/test_window_win32.hpp"

namespace orvik::input {
namespace {

std::u16string stop_helper(const char* action) {
  return u"\"" + test::binary_dir() + u"test_window.exe\" --stop-event " + test::wide(action);
}

TEST(Win32EmergencyStop, AnotherProcessRaisesAndEndsTheStop) {
  ASSERT_TRUE(start_emergency_stop());
  ASSERT_TRUE(test::eventually([] { return emergency_stop().stop_event(); }));
  EXPECT_FALSE(is_stopped());

  ASSERT_EQ(test::run_and_wait(stop_helper("set")), 0u);
  // The watcher waits on the event itself, so well within its 1000 ms wait.
  EXPECT_TRUE(test::eventually([] { return is_stopped(); }, std::chrono::milliseconds(1000)));
  EXPECT_EQ(process_input().click(5, 5).error().message(), "Win32 error 0x00000000 in stopped");

  ASSERT_EQ(test::run_and_wait(stop_helper("reset")), 0u);
  // Cleared at the next 200 ms poll.
  EXPECT_TRUE(test::eventually([] { return !is_stopped(); }, std::chrono::milliseconds(1000)));
}

TEST(Win32EmergencyStop, EventGrantsAccessToTheCurrentUserOnly) {
  ASSERT_TRUE(emergency_stop().stop_event());
  win32::UniqueHandle event(OpenEventW(READ_CONTROL, FALSE, L"Local\\orvik-emergency-stop-event"));
  ASSERT_TRUE(event);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(event.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);
  EXPECT_EQ(dacl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &ace));
  HANDLE token_raw = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token_raw));
  const win32::UniqueHandle token(token_raw);
  std::vector<uint64_t> user(64);
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token.get(), TokenUser, user.data(), 512, &size));
  EXPECT_TRUE(EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart,
                       reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid));
  LocalFree(descriptor);
}

class NoInput final : public InputBackend {
 public:
  uint32_t send_input(std::span<const InputEvent> events) override {
    return static_cast<uint32_t>(events.size());
  }
  VirtualScreen virtual_screen() override { return {}; }
};

// A second set of stop threads in this process, told to end at once and after a while: the
// hot-key thread is then in its message loop, or between registrations while this process's
// own thread holds the hot key; the watcher waits on the shared event.
TEST(Win32EmergencyStop, ThreadsEndWhenToldAndAreJoined) {
  for (const int after_ms : {0, 100}) {
    const std::unique_ptr<StopBackend> backend = new_system_stop_backend();
    NoInput input;
    EmergencyStop stop(*backend, input);
    ASSERT_TRUE(stop.start());
    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
    stop.request_stop();
    EXPECT_EQ(stop.join_until(std::chrono::steady_clock::now() + std::chrono::seconds(2)),
              std::vector<std::string>{})
        << after_ms;
  }
}

}  // namespace
}  // namespace orvik::input
