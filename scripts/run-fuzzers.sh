#!/usr/bin/env bash
# Builds every libFuzzer target (*_fuzz.cpp) with AddressSanitizer and UndefinedBehaviorSanitizer
# in build/asan (the tree scripts/sanitizers.sh tests in) and runs each for SECONDS, starting
# from fuzz/corpus/<name>/ when it exists. Exits non-zero when a fuzzer finds a crash, a leak, a
# sanitizer fault or a timeout; the input that caused it is kept in build/asan/artifacts/.
set -euo pipefail

seconds=${1:?usage: scripts/run-fuzzers.sh SECONDS}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/asan"

"$root/scripts/sanitizer-build.sh" asan "$(nproc)" >/dev/null

mkdir -p "$build/artifacts"
failed=()
while read -r name exe; do
  [[ -n "$name" ]] || continue
  # New inputs go to the first corpus folder, so the seeds in the tree stay as they are.
  work="$build/corpus/$name"
  mkdir -p "$work"
  corpora=("$work")
  [[ -d "$root/fuzz/corpus/$name" ]] && corpora+=("$root/fuzz/corpus/$name")
  echo "== $name: ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$name-" "${corpora[@]}" 2>"$build/$name.log"; then
    tail -n 60 "$build/$name.log"
    failed+=("$name")
  else
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)' "$build/$name.log" || true
  fi
done <"$build/fuzzers.txt"

if ((${#failed[@]})); then
  echo "fuzzers that failed: ${failed[*]} (logs in $build)" >&2
  exit 1
fi
echo "all fuzzers ran ${seconds}s without a finding"
