#include <windows.h>

#include <memory>
#include <vector>

#include "core/input/hotkey.hpp"
#include "core/win32/handles.hpp"
#include "core/win32/message_loop.hpp"

namespace orvik::input {
namespace {

constexpr int kHotkeyId = 1;

// A security descriptor whose DACL grants the event to the current user only, so that other
// users' processes in the same session can neither raise nor cancel a stop.
class UserOnlySecurity {
 public:
  UserOnlySecurity() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return;
    const win32::UniqueHandle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return;
    user_.resize(words(size));
    if (!GetTokenInformation(token.get(), TokenUser, user_.data(), size, &size)) return;
    const PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    const DWORD acl_bytes = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
    acl_.resize(words(acl_bytes));
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    ok_ = InitializeAcl(acl, acl_bytes, ACL_REVISION) &&
          AddAccessAllowedAce(acl, ACL_REVISION, EVENT_ALL_ACCESS, sid) &&
          InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
          SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE);
    attributes_ = {sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
  }
  UserOnlySecurity(const UserOnlySecurity&) = delete;
  UserOnlySecurity& operator=(const UserOnlySecurity&) = delete;

  // Nothing when the descriptor could not be built: the token's default DACL applies.
  SECURITY_ATTRIBUTES* attributes() { return ok_ ? &attributes_ : nullptr; }

 private:
  static size_t words(DWORD bytes) { return (bytes + sizeof(DWORD) - 1) / sizeof(DWORD); }

  // Heap buffers: aligned for TOKEN_USER and ACL, unlike a byte array on the stack.
  std::vector<DWORD> user_;
  std::vector<DWORD> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ok_ = false;
};

class Win32Stop final : public StopBackend {
 public:
  bool open_event() override {
    UserOnlySecurity security;
    event_.reset(
        CreateEventW(security.attributes(), TRUE, FALSE, L"Local\\orvik-emergency-stop-event"));
    return static_cast<bool>(event_);
  }

  Wait wait_event(uint32_t timeout_ms) override {
    if (!cancel_) {
      switch (WaitForSingleObject(event_.get(), timeout_ms)) {
        case WAIT_OBJECT_0: return Wait::Signalled;
        case WAIT_TIMEOUT: return Wait::TimedOut;
        default: return Wait::Failed;
      }
    }
    // The cancel event first, so that it wins over a stop in force.
    const HANDLE handles[] = {cancel_.get(), event_.get()};
    switch (WaitForMultipleObjects(2, handles, FALSE, timeout_ms)) {
      case WAIT_OBJECT_0: return Wait::Cancelled;
      case WAIT_OBJECT_0 + 1: return Wait::Signalled;
      case WAIT_TIMEOUT: return Wait::TimedOut;
      default: return Wait::Failed;
    }
  }

  void set_event() override { (void)SetEvent(event_.get()); }

  bool register_hotkey() override {
    // The first call may load the display driver: not worth it once the run is ending.
    if (cancelled()) return false;
    return RegisterHotKey(nullptr, kHotkeyId, MOD_CONTROL | MOD_ALT, 0x47) != FALSE;
  }

  Message next_message() override {
    if (!loop_opened_) {
      loop_opened_ = true;
      if (!loop_.open()) return Message::Quit;
    }
    MSG msg;
    if (!loop_.get_message(msg)) return Message::Quit;
    return msg.message == WM_HOTKEY && msg.wParam == kHotkeyId ? Message::StopHotkey
                                                               : Message::Other;
  }

  bool pause(uint32_t ms) override {
    if (!cancel_) {
      Sleep(ms);
      return true;
    }
    return WaitForSingleObject(cancel_.get(), ms) != WAIT_OBJECT_0;
  }

  void cancel() override {
    if (cancel_) (void)SetEvent(cancel_.get());
    loop_.quit();
  }

 private:
  bool cancelled() const {
    return cancel_ && WaitForSingleObject(cancel_.get(), 0) == WAIT_OBJECT_0;
  }

  // Created once (EmergencyStop serialises open_event) and kept open until the process exits.
  win32::UniqueHandle event_;
  // This backend's own, set at the end of the run. Without it the watcher cannot be woken
  // and is left to the process exit.
  win32::UniqueHandle cancel_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  win32::MessageLoopQuit loop_;
  bool loop_opened_ = false;  // the hot-key thread's only
};

}  // namespace

std::unique_ptr<StopBackend> new_system_stop_backend() {
  return std::make_unique<Win32Stop>();
}

StopBackend& system_stop_backend() {
  static StopBackend* backend = new_system_stop_backend().release();
  return *backend;
}

}  // namespace orvik::input
