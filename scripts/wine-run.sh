#!/usr/bin/env bash
# Builds orvik.exe (mingw-w64 in the Debian 13 root) and runs it under Wine.
#   scripts/wine-run.sh              a demo: orvik drives our test window on a private desktop
#                                    (scripts/demo-session.sh), printing each command and result
#   scripts/wine-run.sh ARGS...      orvik.exe with these arguments, e.g. --version
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/toolchain-root.sh
scripts/in-root.sh cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  --no-warn-unused-cli >/dev/null
if (($# == 0)); then
  scripts/in-root.sh ninja -C build/win orvik test_window uia_server >/dev/null
  exec scripts/in-root.sh scripts/demo-session.sh build/win
fi
scripts/in-root.sh ninja -C build/win orvik >/dev/null
exec scripts/in-root.sh tests/wine/with-wine.sh build/win/wineprefix wine build/win/orvik.exe "$@"
