#include "core/uia/event_bus_standin.hpp"

#include <atomic>

#include "core/uia/event_bus.hpp"

namespace orvik::uia {
namespace {

std::atomic<uint64_t> g_pump_starts{0};

}  // namespace

// No pump: the stand-in desktop model raises its WinEvents itself as it changes. The starts
// are counted so that tests can see the pump is started once per process.
void start_event_pump() {
  g_pump_starts.fetch_add(1);
}

uint64_t standin::event_pump_starts() {
  return g_pump_starts.load();
}

}  // namespace orvik::uia
