#!/usr/bin/env bash
# The whole test suite once more, built with the address and undefined-
# behaviour checkers and with the assertions on (optimised, but without
# NDEBUG), so that every contract the code asserts is checked too. Any report
# fails the stage: the checkers abort the process that hit it (the tool run
# by a test included), and every report is also written to a log folder that
# must stay empty.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${CONDENSE_SANITIZE_BUILD_DIR:-build-sanitize}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCONDENSE_SANITIZE=address,undefined \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g" \
  -DCONDENSE_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j"$(nproc)"

reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
# verify_asan_link_order=0: tests may preload a fault-injection library into
# the tool, ahead of the checker's runtime.
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:verify_asan_link_order=0:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
status=0
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -LE 'long|large' || status=$?

if [ -n "$(ls -A "$reports")" ]; then
  echo "Sanitizer reports:"
  for report in "$reports"/*; do
    echo "--- ${report##*/}"
    cat "$report"
  done
  status=1
fi
exit "$status"
