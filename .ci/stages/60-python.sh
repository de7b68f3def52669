#!/usr/bin/env bash
# The Python module, under Debian's interpreter: built in a CMake build and
# tested with pytest (against the console tool of the same build), then
# installed with pip, offline, into a temporary folder, where the tests run
# once more on what pip built.
set -euo pipefail
cd "$(dirname "$0")/../.."

python=/usr/bin/python3
source .ci/install.sh
install_missing python3-dev python3-pybind11 python3-pytest python3-setuptools python3-pip \
  python3-numpy

# The README's build, which .ci/run has made before the stages, holds the
# module already; run on its own, the stage configures that build first.
build=${CONDENSE_PYTHON_BUILD_DIR:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPython3_EXECUTABLE="$python" >/dev/null
fi
grep -q '^CONDENSE_BUILD_PYTHON:BOOL=ON$' "$build/CMakeCache.txt" ||
  { echo "$build is configured without the Python module (pybind11 missing?)"; exit 1; }
cmake --build "$build" -j"$(nproc)" --target condense_python condense_tool
export CONDENSE_TOOL="$PWD/$build/condense"
echo "--- the module of the CMake build"
PYTHONPATH="$PWD/$build/python" "$python" -m pytest python/tests -q -p no:cacheprovider

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "--- the module pip builds"
# From a copy of the sources, so that no earlier build's objects are reused
# and nothing is written into the checkout.
mkdir "$work/tree"
cp -r python src include "$work/tree/"
rm -rf "$work/tree/python/build" "$work/tree/python/"*.egg-info
"$python" -m pip install --no-build-isolation --no-index --no-deps --quiet \
  --root-user-action=ignore --target "$work/site" "$work/tree/python"
# From a folder of its own, so that nothing in the checkout is imported.
(cd "$work" && PYTHONPATH="$work/site" "$python" -c '
import condense, sys
assert condense.__file__.startswith(sys.argv[1]), condense.__file__
assert condense.expand(condense.compress(b"pip" * 1000)) == b"pip" * 1000
print("imported", condense.__version__, "from", condense.__file__)' "$work/site")
PYTHONPATH="$work/site" "$python" -m pytest python/tests -q -p no:cacheprovider
