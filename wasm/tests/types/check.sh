#!/usr/bin/env bash
# Types the strict consumer program against the packed package:
#   bash wasm/tests/types/check.sh condense-wasm-1.0.0.tgz
# The tarball (npm pack of the built package) is installed offline into a
# project of its own, as a user would, and tsc, from wasm/tests/node_modules
# (npm ci --prefix wasm/tests), must accept consumer.ts with its
# @ts-expect-error lines failing as they should.
set -euo pipefail
tarball="$(realpath "${1:?usage: check.sh PACKAGE_TARBALL}")"
here="$(cd "$(dirname "$0")" && pwd)"
tsc="$here/../node_modules/typescript/bin/tsc"
if [ ! -f "$tsc" ]; then
  echo "check.sh: no TypeScript in wasm/tests/node_modules: run npm ci --prefix wasm/tests" >&2
  exit 1
fi
project="$(mktemp -d)"
trap 'rm -rf "$project"' EXIT
cp "$here/consumer.ts" "$here/tsconfig.json" "$project/"
cp "$tarball" "$project/"
cd "$project"
echo '{ "name": "condense-consumer", "private": true, "type": "module" }' > package.json
npm install --offline --no-audit --no-fund "./$(basename "$tarball")" > /dev/null
node "$tsc" --version
node "$tsc" -p tsconfig.json
echo "check.sh: consumer.ts types against $(basename "$tarball")"
