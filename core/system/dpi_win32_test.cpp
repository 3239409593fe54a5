/*
 * Checks that after two calls to ensure_dpi_awareness the thread reports per-monitor awareness, so
 * the repeat call does no harm.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "core/system/dpi.hpp"

namespace orvik {
namespace {

TEST(DpiAwareness, ProcessBecomesPerMonitorAwareAndRepeatCallsAreHarmless) {
  ensure_dpi_awareness();
  ensure_dpi_awareness();
  const DPI_AWARENESS awareness =
      GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext());
  EXPECT_EQ(awareness, DPI_AWARENESS_PER_MONITOR_AWARE);
}

}  // namespace
}  // namespace orvik
