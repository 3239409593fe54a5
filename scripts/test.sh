#!/usr/bin/env bash
# Sets up everything this project needs on a fresh Debian 12 machine (idempotent) and runs all
# tests: native unit and command-line tests, then the Windows build under Wine.
# Usage: scripts/test.sh [--native-only]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs="$(nproc)"

host_packages=(
  cmake ninja-build g++ pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libstb-dev libcurl4-openssl-dev openssl libpng-dev libjpeg-dev
  clang clang-format libclang-rt-14-dev debootstrap
)
missing=()
for p in "${host_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "== installing host packages: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

echo "== format"
scripts/check-format.sh

echo "== native build"
cmake -S . -B build/native -G Ninja -DORVIK_WERROR=ON >/dev/null
ninja -C build/native -j "$jobs"
echo "== native tests"
ctest --test-dir build/native --output-on-failure -j "$jobs"

scripts/sanitizers.sh "$jobs"

echo "== fuzzers (AddressSanitizer + UndefinedBehaviorSanitizer, short runs)"
scripts/run-fuzzers.sh "${ORVIK_FUZZ_SECONDS:-10}"

if [[ "${1:-}" == "--native-only" ]]; then exit 0; fi

echo "== Windows build (mingw-w64 in the Debian 13 root)"
scripts/toolchain-root.sh
scripts/in-root.sh cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DORVIK_WERROR=ON >/dev/null
scripts/in-root.sh ninja -C build/win -j "$jobs"
echo "== Windows tests under Wine"
scripts/in-root.sh tests/wine/with-wine.sh build/win/wineprefix \
  ctest --test-dir build/win --output-on-failure
echo "== demo (scripts/wine-run.sh without arguments)"
scripts/in-root.sh scripts/demo-session.sh build/win
