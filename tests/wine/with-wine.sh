#!/usr/bin/env bash
# Runs a command with a private Xvfb display and a private Wine prefix (inside the toolchain
# root). Cleans up only what it started: its Xvfb and its prefix's wineserver.
# Usage: tests/wine/with-wine.sh PREFIX_DIR COMMAND [ARG...]
set -euo pipefail
prefix="$(realpath -m "$1")"; shift

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
mkdir -p "$prefix"

fdfile="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fdfile" 2>/dev/null &
xvfb_pid=$!
cleanup() {
  wineserver -k 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  rm -f "$fdfile"
}
trap cleanup EXIT
for _ in $(seq 100); do [[ -s "$fdfile" ]] && break; sleep 0.05; done
[[ -s "$fdfile" ]] || { echo "with-wine: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$fdfile")"

if [[ ! -f "$prefix/.orvik-ready" ]]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
  touch "$prefix/.orvik-ready"
fi
"$@"
