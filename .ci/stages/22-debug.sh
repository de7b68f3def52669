#!/usr/bin/env bash
# The test suite once more in a Debug build, where the contracts the engine
# states as REQUIRES are checked by assertions: a broken one aborts the test
# (or the tool run by a test) that broke it. Built at -O0, as CMake's Debug
# type does: about 6 minutes on two cores, most of it the finder's
# comparisons with the plain walk over the whole corpus. Should it outgrow
# the budget, -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" keeps every assertion and
# brings it to about 2.5 minutes.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${CONDENSE_DEBUG_BUILD_DIR:-build-debug}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCONDENSE_BUILD_BENCHMARKS=OFF \
  -DCONDENSE_BUILD_PYTHON=OFF
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" -j"$(nproc)" -LE 'long|modes-large' --output-on-failure
