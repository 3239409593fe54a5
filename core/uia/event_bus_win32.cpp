#include <array>
#include <string>
#include <system_error>
#include <vector>

#include "core/runtime/process_threads.hpp"
#include "core/system/console.hpp"
#include "core/uia/event_bus.hpp"
#include "core/win32/handles.hpp"
#include "core/win32/message_loop.hpp"

namespace orvik::uia {
namespace {

// Installed in this order, one hook per event.
constexpr std::array<DWORD, 6> kHookedEvents{
    EVENT_SYSTEM_FOREGROUND,  EVENT_OBJECT_FOCUS,   EVENT_OBJECT_STATECHANGE,
    EVENT_OBJECT_VALUECHANGE, EVENT_OBJECT_REORDER, EVENT_OBJECT_SHOW,
};

void CALLBACK winevent_callback(HWINEVENTHOOK, DWORD, HWND, LONG id_object, LONG, DWORD, DWORD) {
  accept_winevent(static_cast<int32_t>(id_object));
}

// The pump thread: serves the rest of the run, until the end of the run posts its quit.
class EventPump final : public runtime::ThreadOwner {
 public:
  void start() {
    thread_.start(runtime::start_system_thread, "orvik-event-pump", [this] { event_pump_main(); });
  }
  void request_stop() override { loop_.quit(); }
  std::vector<std::string> join_until(runtime::SteadyTime deadline) override {
    if (thread_.join_until(deadline)) return {};
    return {thread_.name()};
  }

 private:
  void event_pump_main() {
    if (!loop_.open()) return;
    std::vector<win32::UniqueWinEventHook> hooks;
    for (const DWORD event : kHookedEvents) {
      // Out of context: nothing is injected into other processes; our own events do not count.
      hooks.emplace_back(SetWinEventHook(event, event, nullptr, winevent_callback, 0, 0,
                                         WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS));
    }
    MSG msg;
    while (loop_.get_message(msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) it->reset();
  }

  win32::MessageLoopQuit loop_;
  runtime::ProcessThread thread_;
};

}  // namespace

void start_event_pump() {
  auto* pump = new EventPump();  // never destroyed: a pump past the end's bound runs on
  try {
    pump->start();
  } catch (const std::system_error& e) {
    console::fatal(std::string("failed to spawn orvik-event-pump thread: ") + e.what());
  }
  runtime::register_process_threads(*pump);
}

}  // namespace orvik::uia
