#!/usr/bin/env bash
# orvik.exe ends with its own status while the programs it has just launched open their
# windows: many launches in a row, each with status 0 and its pid line, then a few searches
# that start the event pump and the worker pool, each with status 1 and its message, then
# launches and window lists whose output cannot be written, each the fatal stop with status 101
# and its message, however far orvik's own threads have got with their start. Run from
# the shell, as a person would, since only a Unix parent sees the status 137 of a process that
# the wineserver had to kill. Uses a prefix of its own, so the windows reach no other test.
# Expects a display (run it inside tests/wine/with-wine.sh).
# Usage: tests/wine/launch-exit.sh PREFIX_DIR ORVIK_EXE [LAUNCHES]
set -euo pipefail
prefix="$(realpath -m "$1")"; orvik="$2"; launches="${3:-50}"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEARCH=win64
mkdir -p "$prefix"
work="$(mktemp -d)"
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
if [[ ! -f "$prefix/.orvik-ready" ]]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
  touch "$prefix/.orvik-ready"
fi
wine "$orvik" --version >/dev/null  # the prefix's server and desktop are up before the count

# Files, not pipes: a launched program inherits the streams and keeps them open.
failures=0
run() {  # run EXPECTED_STATUS STDOUT ARGS...: orvik's status must be the expected one
  local expected="$1" out="$2" status=0
  shift 2
  wine "$orvik" "$@" >"$out" 2>"$work/err" || status=$?
  if [[ $status -ne $expected ]]; then
    echo "orvik $*: status $status, expected $expected; stderr: $(cat "$work/err")" >&2
    failures=$((failures + 1))
    return 1
  fi
}

programs=('C:\windows\system32\winver.exe' 'C:\windows\system32\notepad.exe')
for i in $(seq "$launches"); do
  program="${programs[i % 2]}"
  run 0 "$work/out" launch "$program" || continue
  if ! grep -qxE '\{"pid":[0-9]+\}' "$work/out"; then
    echo "orvik launch $program: output '$(cat "$work/out")'" >&2
    failures=$((failures + 1))
  fi
done

searches=5
for i in $(seq "$searches"); do
  run 1 "$work/out" find --name 'No such element' --timeout-ms 200 || continue
  if ! grep -qxF 'orvik: Element not found: Name("No such element")' "$work/err"; then
    echo "orvik find: stderr '$(cat "$work/err")'" >&2
    failures=$((failures + 1))
  fi
done

unwritable() {  # unwritable ARGS...: the fatal stop, as printing the result fails
  run 101 /dev/full "$@" || return 0
  if ! grep -qxF 'orvik: fatal: failed printing to stdout' "$work/err"; then
    echo "orvik $* with unwritable output: stderr '$(cat "$work/err")'" >&2
    failures=$((failures + 1))
  fi
}
fatal_runs=10
for i in $(seq "$fatal_runs"); do
  unwritable launch "${programs[i % 2]}"
  unwritable list-windows
done

echo "$launches launches, $searches searches, $((2 * fatal_runs)) fatal stops: $failures failed"
[[ $failures -eq 0 ]]
