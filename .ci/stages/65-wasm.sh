#!/usr/bin/env bash
# condense in JavaScript: the WebAssembly package built with emscripten
# (build-wasm/, which the README's commands make in the first stage), its
# Node tests against the golden files, a strict TypeScript program that
# uses the packed tarball, and the page driven in headless Chromium and
# Firefox through its file input (the runner serves it on 127.0.0.1 and
# stops its server and browsers however it ends). Ends with the checks
# counted, "N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/install.sh
install_missing emcc:emscripten node:nodejs npm:npm node-acorn chromium firefox-esr

build=build-wasm
bash wasm/build.sh "$build" >/dev/null
# The pinned tools of the tests: puppeteer-core, which drives the browsers
# installed above and downloads none, and typescript.
npm ci --prefix wasm/tests --no-audit --no-fund --loglevel=error

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tarball="$work/$(npm pack "./$build/package" --pack-destination "$work" --silent | tail -n 1)"

passed=0
failed=0
# Counts the checks of one runner from its TAP summary or its own last line.
count() {  # $1: the runner's output
  local pass fail
  if grep -q '^# pass ' "$1"; then
    pass=$(awk '/^# pass /{ print $3 }' "$1")
    fail=$(awk '/^# fail /{ print $3 }' "$1")
  else
    read -r pass fail < <(tail -n 1 "$1" | awk '/^[0-9]+ passed, [0-9]+ failed$/ { print $1, $3 }')
  fi
  [ -n "${pass:-}" ] && [ -n "${fail:-}" ] || { echo "--- no count in the output above"; fail=1 pass=0; }
  passed=$((passed + pass))
  failed=$((failed + fail))
}
runner() {  # $1: what; the rest: the command
  local what=$1
  shift
  echo "--- $what"
  local status=0
  "$@" >"$work/out" 2>&1 || status=$?
  cat "$work/out"
  count "$work/out"
  if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
    echo "--- $what ended with status $status"
    failed=$((failed + 1))
  fi
}

export CONDENSE_PACKAGE="$PWD/$build/package"
export CONDENSE_GOLDEN="$PWD/../shared/golden"
export CONDENSE_CORPUS="$PWD/../shared/corpus"
runner "the package in Node" node --test --test-reporter=tap wasm/tests/node/
runner "the types, from the packed tarball" bash wasm/tests/types/check.sh "$tarball"
runner "the page in Chromium and Firefox" node wasm/tests/browser/run.mjs \
  --site "$build/site" --tool build/condense --golden "$CONDENSE_GOLDEN" \
  --corpus "$CONDENSE_CORPUS" --work "$work"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
