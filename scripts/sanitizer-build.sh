#!/usr/bin/env bash
# Configures and builds one of the clang sanitizer trees:
#   asan  build/asan: AddressSanitizer + UndefinedBehaviorSanitizer, tests and fuzz targets
#   tsan  build/tsan: ThreadSanitizer, the unit tests
# Usage: scripts/sanitizer-build.sh asan|tsan [JOBS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:?usage: scripts/sanitizer-build.sh asan|tsan [JOBS]}
jobs=${2:-$(nproc)}

case "$kind" in
  asan) options=(-DORVIK_SANITIZE=address,undefined -DORVIK_BUILD_FUZZERS=ON) targets=(all) ;;
  tsan) options=(-DORVIK_SANITIZE=thread) targets=(orvik_tests) ;;
  *) echo "unknown sanitizer build: $kind" >&2; exit 2 ;;
esac
echo "== $kind build (clang)"
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/$kind" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVIK_WERROR=ON "${options[@]}" >/dev/null
ninja -C "$root/build/$kind" -j "$jobs" "${targets[@]}"
