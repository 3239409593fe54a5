#include <windows.h>

#include <mutex>

#include "core/system/dpi.hpp"

namespace orvik {

void ensure_dpi_awareness() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Fails when the awareness is already fixed (manifest, earlier call); keep what we have.
    (void)SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  });
}

}  // namespace orvik
