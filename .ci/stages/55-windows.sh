#!/usr/bin/env bash
# The whole test suite once more for 64-bit Windows: cross-compiled with
# Debian's mingw-w64 (g++-mingw-w64-x86-64) and run under wine64, the test
# programs by CTest and the tool they start by the tests themselves, as
# Windows programs do. The stored corpus files must come out byte-exact both
# ways here as on the build machine. The DLL must export the public interface
# and nothing else. Wine keeps its state in a throwaway prefix inside the
# build folder. The tests labelled large are left to the native run, as on
# s390x. 2.8 to 3.5 minutes on two cores (taskset -c 0,1, a clean build folder, the
# packages installed), 1.2 to 2 of them the tests; installing the packages
# added about 35 seconds once.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/install.sh
# GoogleTest is compiled for the target from the sources libgtest-dev ships.
install_missing x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64 wine:wine wine64 libgtest-dev

build=${CONDENSE_WINDOWS_BUILD_DIR:-build-windows}
mkdir -p "$build/wineprefix"
WINEPREFIX="$(cd "$build/wineprefix" && pwd)"
export WINEPREFIX
# No debugging chatter, and no offer to install the .NET or HTML engines.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The prefix is made once, before the build runs the test programs to list
# their tests, so that parallel first starts do not race to make it; and one
# wine server serves the whole stage, so that no test starts while an idle
# one is shutting down (a server already running for the prefix serves as
# it is).
wineserver --persistent || true
trap 'wineserver --kill' EXIT
wine wineboot --init >/dev/null 2>&1

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake -DCONDENSE_BUILD_BENCHMARKS=OFF \
  -DCONDENSE_BUILD_PYTHON=OFF
cmake --build "$build" -j"$(nproc)"
bash .ci/check-dll-exports.sh "$build/libcondense.dll"
ctest --test-dir "$build" -j"$(nproc)" -LE 'long|large' --output-on-failure
