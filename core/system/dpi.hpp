#pragma once

namespace orvik {

// Declares the process per-monitor DPI aware (v2) so that UI Automation rectangles, captures
// and synthesised input share one pixel space. Runs once per process; failure is ignored.
void ensure_dpi_awareness();

}  // namespace orvik
