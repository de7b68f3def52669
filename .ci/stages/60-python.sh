#!/usr/bin/env bash
# The Python module, under Debian's interpreter: built in a CMake build and
# tested with pytest (against the console tool of the same build), then
# packed as a source distribution, built from it as a wheel and installed,
# all offline, into a temporary folder, where the tests run once more.
set -euo pipefail
cd "$(dirname "$0")/../.."

python=/usr/bin/python3
source .ci/install.sh
# The data stack that condense.fsspec, condense.dask and condense.numcodecs
# work with, and their tests use (which fail, not skip, under CI=true).
install_missing python3-dev python3-pybind11 python3-pytest python3-setuptools python3-pip \
  python3-numpy python3-fsspec python3-dask python3-distributed python3-zarr python3-numcodecs \
  python3-pandas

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
echo "--- the module built from its source distribution"
# The source distribution, made from a copy of the sources, so that no
# earlier build's objects go into it and nothing is written into the
# checkout; then the wheel, built offline from the unpacked source
# distribution alone, installed into a folder of its own.
mkdir "$work/tree"
cp -r python src include LICENSE "$work/tree/"
rm -rf "$work/tree/python/build" "$work/tree/python/"*.egg-info
(cd "$work/tree/python" && "$python" setup.py -q sdist --dist-dir "$work/dist")
mkdir "$work/unpacked"
tar -xzf "$work"/dist/condense-*.tar.gz -C "$work/unpacked"
rm -rf "$work/tree"
sdist=$(echo "$work"/unpacked/condense-*)
for part in LICENSE library/include/condense/condense.hpp library/src tests/conftest.py; do
  [ -e "$sdist/$part" ] || { echo "the source distribution lacks $part"; exit 1; }
done
"$python" -m pip wheel --no-build-isolation --no-index --no-deps --quiet -w "$work/wheels" "$sdist"
"$python" -m pip install --no-index --no-deps --quiet --root-user-action=ignore \
  --target "$work/site" "$work"/wheels/condense-*.whl
# From a folder of its own, so that nothing in the checkout or the source
# distribution is imported; the tests are those the source distribution
# carries, with the reference files beside the checkout.
export CONDENSE_SHARED_DIR="${CONDENSE_SHARED_DIR:-$(dirname "$PWD")/shared}"
cd "$work"
PYTHONPATH="$work/site" "$python" -c '
import condense, importlib.metadata, sys
assert condense.__file__.startswith(sys.argv[1]), condense.__file__
assert "LICENSE" in [path.name for path in importlib.metadata.files("condense")]
assert condense.expand(condense.compress(b"pip" * 1000)) == b"pip" * 1000
# The wheel declares the numcodecs codec.
points = importlib.metadata.entry_points(group="numcodecs.codecs")
assert [point.value for point in points if point.name == "condense"] == \
    ["condense.numcodecs:Condense"], points
assert "entry_points.txt" in [path.name for path in importlib.metadata.files("condense")]
print("imported", condense.__version__, "from", condense.__file__)' "$work/site"
# Once installed, the tests run again but for those that move a gigabyte.
PYTHONPATH="$work/site" "$python" -m pytest "$sdist/tests" -q -p no:cacheprovider -m "not large"
