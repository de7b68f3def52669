#!/usr/bin/env bash
# The unit tests once more under valgrind's memcheck, on the build of the
# README's test command: any read of uninitialised memory, invalid access or
# leak fails the stage. Left out: the tests that run the tool as a process
# (Tool*), the ones over whole corpora (which memcheck would take hours over,
# and whose code paths the unit tests already reach; the decoder lookup's
# check over the Canterbury stream alone would add a minute to one shard),
# the ones that replace operator new, which memcheck replaces itself, and
# ForkedChild.*, whose child abandons a threaded compressor's memory on
# purpose (memcheck counts it lost when the child exits).
# The tests are split into one shard per core.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${CONDENSE_VALGRIND_BUILD_DIR:-build}
tests="$build/tests/condense_tests"
[ -x "$tests" ] || { echo "no test program at $tests: run the README's test command first"; exit 1; }
filter='-Tool*:Golden.*:Stored/*:Silesia/*:Corpus/*:*Allocation*:*Memory*:SymbolDecoder.*OverTheCanterburyCorpus:Modes.SameBytesForEveryThreadCount:ForkedChild.*'

memcheck=(valgrind -q --tool=memcheck --error-exitcode=99 --leak-check=full
  --errors-for-leak-kinds=definite,indirect --track-origins=yes)

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
shards=$(nproc)
pids=()
for ((shard = 0; shard < shards; ++shard)); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
    "${memcheck[@]}" "$tests" --gtest_filter="$filter" --gtest_brief=1 >"$logs/$shard" 2>&1 &
  pids+=($!)
done
status=0
for ((shard = 0; shard < shards; ++shard)); do
  if ! wait "${pids[$shard]}"; then
    status=1
    echo "--- shard $shard of $shards failed"
    cat "$logs/$shard"
  fi
done
# The C interface's own test program, a C11 client of the library.
"${memcheck[@]}" "$build/tests/condense_c_api_test" >"$logs/c_api" 2>&1 || {
  status=1
  cat "$logs/c_api"
}
[ "$status" -eq 0 ] && echo "memcheck: no errors in the unit tests"
exit "$status"
