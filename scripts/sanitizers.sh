#!/usr/bin/env bash
# The native tests again under clang's sanitizers:
#  - build/asan (AddressSanitizer + UndefinedBehaviorSanitizer, also home of the fuzz targets):
#    every unit and command-line test;
#  - build/tsan (ThreadSanitizer): the suites that run threads of their own, repeated in a
#    shuffled order.
# Usage: scripts/sanitizers.sh [JOBS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${1:-$(nproc)}

# Suites whose code starts or shares threads: the process's threads and their end, the worker
# pool, the event bus, the emergency stop, the log, the locator cache, the UI-tree mirror, the
# whole-screen capture, the HTTP clients (each with a scripted server thread) and the MCP client
# (a reader thread per server).
thread_suites='ThreadOwners*:ProcessThread*:BlockingPool*:EventBus*:EmergencyStop*:Log*'
thread_suites+=':LocatorCache*:UiaMirror*:WholeScreen*'
thread_suites+=':CaptureDxgiOrGdi*:VisionHttp*:VisionTls*:McpClient*'

"$root/scripts/sanitizer-build.sh" asan "$jobs"
echo "== unit and command-line tests under AddressSanitizer + UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs"

"$root/scripts/sanitizer-build.sh" tsan "$jobs"
echo "== thread suites under ThreadSanitizer, 3 shuffled rounds"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  "$root/build/tsan/tests/orvik_tests" --gtest_filter="$thread_suites" --gtest_repeat=3 \
  --gtest_shuffle --gtest_brief=1
