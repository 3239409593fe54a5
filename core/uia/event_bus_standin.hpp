#pragma once
// Test view of the stand-in event pump.
#include <cstdint>

namespace orvik::uia::standin {

// How many times the process has started the event pump.
uint64_t event_pump_starts();

}  // namespace orvik::uia::standin
