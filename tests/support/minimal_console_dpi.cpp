// The minimal console program plus the one call orvik must make before parsing its arguments:
// the like-for-like baseline of the Windows start-up benchmark (under Wine, loading user32 for
// this call dominates start-up).
#include <windows.h>

#include <cstdio>

int main() {
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  std::fputs("orvik 0.3.0\n", stdout);
  return 0;
}
