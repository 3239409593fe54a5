#!/usr/bin/env bash
# Builds orvik.exe (mingw-w64 in the Debian 13 root) and runs it under Wine with the given
# arguments, e.g.  scripts/wine-run.sh --version
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/toolchain-root.sh
scripts/in-root.sh cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
scripts/in-root.sh ninja -C build/win orvik >/dev/null
exec scripts/in-root.sh tests/wine/with-wine.sh build/win/wineprefix wine build/win/orvik.exe "$@"
