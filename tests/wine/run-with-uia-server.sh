#!/usr/bin/env bash
# Runs the UI Automation tests of orvik_tests.exe in their own Wine prefix, where the test
# server DLL is registered as CUIAutomation8 (so the registration never reaches other tests).
# Expects a display (run it inside tests/wine/with-wine.sh).
# Usage: tests/wine/run-with-uia-server.sh PREFIX_DIR UIA_SERVER_DLL ORVIK_TESTS_EXE [GTEST_ARGS...]
set -euo pipefail
prefix="$(realpath -m "$1")"; dll="$(realpath "$2")"; tests="$3"; shift 3
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEARCH=win64
mkdir -p "$prefix"
trap 'wineserver -k 2>/dev/null || true' EXIT
if [[ ! -f "$prefix/.orvik-ready" ]]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
  touch "$prefix/.orvik-ready"
fi
key='HKLM\Software\Classes\CLSID\{e22ad333-b25f-460c-83d0-0581107395c9}\InprocServer32'
wine reg add "$key" /ve /d "Z:${dll//\//\\}" /f >/dev/null 2>&1
wine reg add "$key" /v ThreadingModel /d Both /f >/dev/null 2>&1
ORVIK_TEST_UIA_SERVER=1 wine "$tests" --gtest_filter='UiaServer*' "$@"
