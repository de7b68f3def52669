#!/usr/bin/env bash
# The whole test suite once more for big-endian s390x: cross-compiled with
# Debian's g++-s390x-linux-gnu and run under qemu-user, the test programs by
# CTest and the tool they start by the tests, through the emulator that the
# toolchain file names. The stored corpus files must come out byte-exact both
# ways here as on the build machine. The tests labelled large (the finder
# beside the plain walk, and the modes other than exact, over the large
# corpus files) are left to the native run: here they would take minutes to
# repeat what the stored files check.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/install.sh
# GoogleTest is compiled for the target from the sources libgtest-dev ships.
install_missing s390x-linux-gnu-g++:g++-s390x-linux-gnu qemu-s390x:qemu-user libgtest-dev

build=${CONDENSE_S390X_BUILD_DIR:-build-s390x}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x-linux-gnu.cmake -DCONDENSE_BUILD_BENCHMARKS=OFF \
  -DCONDENSE_BUILD_PYTHON=OFF
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" -j"$(nproc)" -LE 'long|large' --output-on-failure
