#!/usr/bin/env bash
# condense in JavaScript: the WebAssembly package built with emscripten
# (build-wasm/, which the README's commands make in the first stage), its
# Node tests against the golden files, a strict TypeScript program that
# uses the packed tarball, the page driven in headless Chromium and
# Firefox through its file input (the runner serves it on 127.0.0.1 and
# stops its server and browsers however it ends), and a small application
# bundled by esbuild and webpack for pages and for Node and by Vite for a
# page, run in Node and both browsers, with a CommonJS program. Ends with the checks counted,
# "N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/install.sh
install_missing emcc:emscripten node:nodejs npm:npm node-acorn chromium firefox-esr

build=build-wasm
bash wasm/build.sh "$build" >/dev/null
# The pinned tools of the tests: puppeteer-core, which drives the browsers
# installed above and downloads none, typescript, esbuild, webpack and vite.
npm ci --prefix wasm/tests --no-audit --no-fund --loglevel=error

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tarball="$work/$(npm pack "./$build/package" --pack-destination "$work" --silent | tail -n 1)"

passed=0
failed=0
# Runs one runner and adds its checks to the counts: those of its TAP
# summary, of its last line "N passed, N failed", or else one check, passed
# when it ends with status 0. A runner that fails with no failure counted
# counts one.
runner() {  # $1: what; the rest: the command
  local what=$1 status=0 pass="" fail=""
  shift
  echo "--- $what"
  "$@" >"$work/out" 2>&1 || status=$?
  cat "$work/out"
  if grep -q '^# pass ' "$work/out"; then
    pass=$(awk '/^# pass /{ print $3 }' "$work/out")
    fail=$(awk '/^# fail /{ print $3 }' "$work/out")
  elif tail -n 1 "$work/out" | grep -q -E '^[0-9]+ passed, [0-9]+ failed$'; then
    read -r pass fail < <(tail -n 1 "$work/out" | awk '{ print $1, $3 }')
  elif [ "$status" -eq 0 ]; then
    pass=1 fail=0
  else
    pass=0 fail=1
  fi
  if [ "$status" -ne 0 ] && [ "$fail" -eq 0 ]; then
    echo "--- $what ended with status $status"
    fail=1
  fi
  passed=$((passed + pass))
  failed=$((failed + fail))
}

export CONDENSE_PACKAGE="$PWD/$build/package"
export CONDENSE_GOLDEN="$PWD/../shared/golden"
export CONDENSE_CORPUS="$PWD/../shared/corpus"
runner "the package in Node" node --test --test-reporter=tap wasm/tests/node/
runner "the types, from the packed tarball" bash wasm/tests/types/check.sh "$tarball"
runner "the page in Chromium and Firefox" node wasm/tests/browser/run.mjs \
  --site "$build/site" --tool build/condense --golden "$CONDENSE_GOLDEN" \
  --corpus "$CONDENSE_CORPUS" --work "$work"
runner "bundles of esbuild, webpack and Vite in Node, Chromium and Firefox" \
  node wasm/tests/bundlers/run.mjs --package "$build/package" --work "$work"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
