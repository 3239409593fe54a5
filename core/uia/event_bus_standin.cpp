#include "core/uia/event_bus.hpp"

namespace orvik::uia {

// The stand-in desktop raises no WinEvents; tests drive a bus through notify_change.
void start_event_pump() {}

}  // namespace orvik::uia
