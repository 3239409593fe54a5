#include "core/input/hotkey.hpp"

#include <string>
#include <system_error>

#include "core/log.hpp"

namespace orvik::input {
namespace {

constexpr const char* kTarget = "orvik_core::input::hotkey";

}  // namespace

// A thread of the stop machinery; the system's refusal becomes the machinery's start error.
CoreResult<void> EmergencyStop::spawn(runtime::ProcessThread& thread, const char* name,
                                      const char* what, void (EmergencyStop::*body)()) {
  try {
    thread.start(starter_, name, [body, this] { (this->*body)(); });
  } catch (const std::system_error& e) {
    return Err(CoreError::com_init(std::string(what) + e.code().message()));
  }
  return {};
}

CoreResult<void> EmergencyStop::start() {
  if (started_.exchange(true)) return {};
  if (stop_event() && backend_.wait_event(0) == StopBackend::Wait::Signalled) take_over_stop();
  if (auto r = spawn(watcher_, "orvik-stop-watcher",
                     "spawn stop watcher: ", &EmergencyStop::watcher_main);
      !r) {
    return r;
  }
  return spawn(hotkey_, "orvik-stop-hotkey", "spawn hotkey thread: ", &EmergencyStop::hotkey_main);
}

std::vector<std::string> EmergencyStop::join_until(runtime::SteadyTime deadline) {
  std::vector<std::string> running;
  for (runtime::ProcessThread* thread : {&watcher_, &hotkey_}) {
    if (!thread->join_until(deadline)) running.push_back(thread->name());
  }
  return running;
}

void EmergencyStop::take_over_stop() {
  if (stopped_.load(std::memory_order_relaxed)) return;
  ORVIK_WARN(kTarget, "emergency stop received from another orvik process");
  stopped_.store(true, std::memory_order_relaxed);
  release_all_modifiers();
}

bool EmergencyStop::stop_event() {
  std::call_once(event_once_, [this] { event_ok_ = backend_.open_event(); });
  return event_ok_;
}

void EmergencyStop::release_all_modifiers() {
  const InputEvent events[] = {key_event(kVkShift, false), key_event(kVkControl, false),
                               key_event(kVkMenu, false), key_event(kVkLWin, false),
                               key_event(kVkRWin, false)};
  const uint32_t sent = input_.send_input(events);
  if (sent < std::size(events)) {
    ORVIK_WARN(kTarget, ("release_all_modifiers: sent " + std::to_string(sent) + "/5 inputs"));
  }
}

void EmergencyStop::on_hotkey() {
  ORVIK_WARN(kTarget, "emergency stop triggered (Ctrl+Alt+G)");
  stopped_.store(true, std::memory_order_relaxed);
  if (stop_event()) backend_.set_event();
  release_all_modifiers();
}

void EmergencyStop::hotkey_main() {
  while (!backend_.register_hotkey()) {
    if (!backend_.pause(3000)) return;
  }
  for (;;) {
    switch (backend_.next_message()) {
      case StopBackend::Message::Quit: return;
      case StopBackend::Message::StopHotkey: on_hotkey(); break;
      case StopBackend::Message::Other: break;
    }
  }
}

bool EmergencyStop::watch_once() {
  using Wait = StopBackend::Wait;
  for (;;) {
    const Wait w = backend_.wait_event(1000);
    if (w == Wait::Cancelled) return false;
    if (w == Wait::Signalled) break;
  }
  take_over_stop();
  for (;;) {
    const Wait w = backend_.wait_event(0);
    if (w == Wait::Cancelled) return false;
    if (w != Wait::Signalled) break;
    if (!backend_.pause(200)) return false;
  }
  stopped_.store(false, std::memory_order_relaxed);
  return true;
}

void EmergencyStop::watcher_main() {
  // Without the shared event this instance neither hears other stops nor clears its own.
  if (!stop_event()) return;
  while (watch_once()) {
  }
}

EmergencyStop& emergency_stop() {
  static EmergencyStop* stop = [] {
    auto* created = new EmergencyStop(system_stop_backend(), system_input_backend());
    runtime::register_process_threads(*created);
    return created;
  }();
  return *stop;
}

CoreResult<void> start_emergency_stop() {
  return emergency_stop().start();
}
bool is_stopped() {
  return emergency_stop().is_stopped();
}
void release_all_modifiers() {
  emergency_stop().release_all_modifiers();
}

}  // namespace orvik::input
