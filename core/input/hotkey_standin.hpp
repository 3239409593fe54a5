#pragma once
// Test controls of the stand-in stop machinery: what another instance or the person at the
// keyboard would do on a real desktop.
#include <cstdint>

namespace orvik::standin {

// Another process signals or resets the shared named stop event.
void set_stop_event(bool signalled);
bool stop_event_signalled();
// How many waits on the event found it signalled: a watcher has seen the stop once this grows.
uint64_t stop_event_signalled_waits();
// Ctrl+Alt+G arrives at the thread that registered it.
void press_stop_hotkey();

}  // namespace orvik::standin
