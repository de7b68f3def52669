#!/usr/bin/env bash
# Runs each fuzz harness for a bounded time (CONDENSE_FUZZ_SECONDS, 60 by
# default), starting from a copy of its seed corpus, with the address and
# undefined-behaviour checkers. A crash, a broken property, a leak, a
# timeout or any checker report fails the stage; the input that caused it is
# printed in hex. Each harness's execution count is printed.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${CONDENSE_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${CONDENSE_FUZZ_SECONDS:-60}
harnesses=(expand compress symbol_model interfaces modes mode_sizes)

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCONDENSE_BUILD_FUZZERS=ON -DCONDENSE_BUILD_TESTS=OFF -DCONDENSE_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j"$(nproc)" --target "${harnesses[@]/%/_fuzzer}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for harness in "${harnesses[@]}"; do
  dir=$work/$harness
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp fuzz/corpus/"$harness"/* "$dir/corpus/"
  status=0
  "$build/fuzz/${harness}_fuzzer" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/artifacts/" "$dir/corpus" >"$dir/log" 2>&1 ||
    status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
  if [ "$status" -ne 0 ] || [ -z "$runs" ] || grep -q -e 'ERROR: ' -e 'runtime error' "$dir/log"; then
    failed=1
    echo "$harness: FAILED (exit status $status)"
    tail -n 80 "$dir/log"
    for artifact in "$dir"/artifacts/*; do
      [ -e "$artifact" ] || continue
      echo "--- ${artifact##*/}"
      od -A x -t x1 -v "$artifact" | head -n 64
    done
  else
    echo "$harness: $runs executions in $seconds s, nothing found"
  fi
done
exit "$failed"
