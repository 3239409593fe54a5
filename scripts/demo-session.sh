#!/usr/bin/env bash
# The demo's desktop session (run inside the toolchain root by scripts/wine-run.sh): a private
# Xvfb display and Wine prefix, our test window, and a short scripted orvik session that prints
# each command line and its output. A failing command ends the demo with its status.
# Leaves nothing running: its own Xvfb, test window and wineserver are ended by process id.
# Usage: scripts/demo-session.sh BUILD_DIR
set -euo pipefail
build="$(realpath "$1")"
orvik="$build/orvik.exe"
demo="$build/demo"
prefix="$build/wineprefix-demo"
mkdir -p "$demo" "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
export ORVIK_FOCUS_POLICY=foreground

pids=()
cleanup() {
  wineserver -k 2>/dev/null || true
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -f "$demo/display"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$demo/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [[ -s "$demo/display" ]] && break; sleep 0.05; done
[[ -s "$demo/display" ]] || { echo "demo: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$demo/display")"

if [[ ! -f "$prefix/.orvik-ready" ]]; then
  echo "== preparing the demo Wine prefix (once, about 10 s)"
  wineboot -i >/dev/null 2>&1
  wineserver -w
  touch "$prefix/.orvik-ready"
fi
wineserver -f -p >/dev/null 2>&1 &
pids+=($!)

echo "== Wine's UI Automation cannot search below a window: this demo prefix (only) uses our test UI Automation server"
key='HKLM\Software\Classes\CLSID\{e22ad333-b25f-460c-83d0-0581107395c9}\InprocServer32'
dll="$build/tests/uia_server.dll"
wine reg add "$key" /ve /d "Z:${dll//\//\\}" /f >/dev/null 2>&1
wine reg add "$key" /v ThreadingModel /d Both /f >/dev/null 2>&1

rm -f "$demo/test_window.log" "$demo/snapshot.jpg"
wine "$build/tests/test_window.exe" --log "$demo/test_window.log" --text "Grüße" \
  >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do grep -q '^ready ' "$demo/test_window.log" 2>/dev/null && break; sleep 0.05; done
grep -q '^ready ' "$demo/test_window.log" || { echo "demo: the test window did not open" >&2; exit 1; }

# The arguments as a person would type them: single-quoted when they hold anything but plain
# characters (the demo's own texts hold no single quote).
quote() {
  local out=() a
  for a in "$@"; do
    if [[ "$a" =~ ^[A-Za-z0-9_./:=+-]+$ ]]; then out+=("$a"); else out+=("'$a'"); fi
  done
  echo "${out[*]}"
}

# Prints the command line, then runs it. Every run notes on standard error which vision keys
# are set; that line is shown for the first command only. A failing command ends the demo
# with its status, its message shown.
shown_vision_line=0
step() {
  echo
  echo "\$ orvik $(quote "$@")"
  local status=0
  wine "$orvik" "$@" 2>"$demo/stderr" || status=$?
  if ((shown_vision_line)); then
    grep -v '^\[orvik-session\] ' "$demo/stderr" >&2 || true
  else
    cat "$demo/stderr" >&2
    shown_vision_line=1
  fi
  if ((status != 0)); then
    echo "demo: orvik exited with status $status" >&2
    exit "$status"
  fi
}

cd "$(dirname "${BASH_SOURCE[0]}")/.."
step list-windows
step focus-window "Orvik Test Window"
step click --name OK
step type --role edit --text "Grüße aus Wine"
step press Enter
step set-clipboard "naïve café ✓ 東京"
step get-clipboard
step snapshot --out "$demo/snapshot.jpg"
step run examples/test_window_intent.json
echo
echo "== the snapshot of the test window is $demo/snapshot.jpg"
