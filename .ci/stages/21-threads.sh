#!/usr/bin/env bash
# The tests of the modes that parse on threads and of their worker pool,
# built with the thread checker: any report of a data race fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${CONDENSE_TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCONDENSE_SANITIZE=thread \
  -DCONDENSE_BUILD_BENCHMARKS=OFF -DCONDENSE_BUILD_PYTHON=OFF
cmake --build "$build" -j"$(nproc)" --target condense_tests
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
"$build/tests/condense_tests" --gtest_filter='Modes.*:WorkerPool.*' \
  --gtest_brief=1
