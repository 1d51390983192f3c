#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each for a bounded number of executions, all targets in parallel.
#   scripts/fuzz.sh            short run (CI): 20000 executions per target
#   scripts/fuzz.sh 1000000    long run
# Findings (crash-*, timeout-*, oom-* files) land in build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-20000}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
out=build/fuzz/findings
mkdir -p "$out"
status=0
pids=()
for target in build/fuzz/fuzz/fuzz_*; do
    name=$(basename "$target")
    seeds=fuzz/corpus/plugin
    [ "$name" = fuzz_vlhost ] && seeds=fuzz/corpus/vlhost
    work="build/fuzz/corpus/$name"
    mkdir -p "$work"
    cp -n "$seeds"/* "$work"/ 2>/dev/null || true
    ( "$target" -runs="$runs" -max_len=8192 -timeout=20 -rss_limit_mb=4096 \
          -artifact_prefix="$out/$name-" -print_final_stats=1 "$work" >"$out/$name.log" 2>&1 \
      && echo "$name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$out/$name.log" | grep -o '[0-9]*$') executions, no finding" \
      || { echo "$name: FINDING, see $out/$name.log"; tail -40 "$out/$name.log"; exit 1; } ) &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
