#include "core/uia/event_bus.hpp"

namespace orvik::uia {

// No pump: the stand-in desktop model raises its WinEvents itself as it changes.
void start_event_pump() {}

}  // namespace orvik::uia
