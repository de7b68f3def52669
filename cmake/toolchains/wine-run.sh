#!/bin/sh
# Runs a Windows program of the build under wine: CTest's test programs, and
# the listing of their tests at build time (CMAKE_CROSSCOMPILING_EMULATOR of
# x86_64-w64-mingw32.cmake). Now and then, with many programs starting at
# once, wine ends one with status 1 before it has printed a byte: such a
# program never reached its main(), since every test program prints a line
# first (GoogleTest's banner, the replay's count), and it is started once
# more, saying so. Anything that printed is passed on with its status as it is.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2; do
  wine "$@" >"$out" 2>"$err"
  status=$?
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ]; then break; fi
  echo "wine-run: $1 ended with status $status before printing anything (attempt $attempt)" >&2
done
cat "$out"
cat "$err" >&2
exit "$status"
