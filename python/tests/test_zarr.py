"""condense.numcodecs: the codec "condense", found by numcodecs and Zarr
through the package's entry point."""

import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

import condense
from conftest import require

np = require("numpy", "python3-numpy")
numcodecs = require("numcodecs", "python3-numcodecs")
zarr = require("zarr", "python3-zarr")

from condense.numcodecs import Condense  # noqa: E402 (after the checks)

# The folder holding the condense package imported here, and its metadata.
PACKAGE_ROOT = pathlib.Path(condense.__file__).resolve().parents[1]


def fresh_python(code):
    """Runs `code` in a new interpreter that finds the condense imported
    here (and its entry points) but has not imported it; returns its output."""
    environment = dict(os.environ)
    environment["PYTHONPATH"] = os.pathsep.join(
        [str(PACKAGE_ROOT)] + [p for p in environment.get("PYTHONPATH", "").split(os.pathsep) if p])
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=environment,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout


ARRAYS = {
    "empty": np.zeros(0, dtype="u1"),
    "bytes": np.frombuffer(b"to be or not to be " * 500, dtype="u1"),
    "float64 2-D": np.linspace(0, 1, 30000).reshape(100, 300),
    "int32 Fortran order": np.asfortranarray(np.arange(12000, dtype="<i4").reshape(40, 300) % 97),
    "big-endian int16": np.arange(5000, dtype=">i2"),
    "complex": (np.arange(2000) * (1 + 2j)).astype("c16"),
    "bool 3-D": (np.arange(6000) % 3 == 0).reshape(10, 20, 30),
    "fixed strings": np.array([f"item {n}" for n in range(1000)], dtype="S10"),
    "unicode": np.array([f"é{n}" for n in range(1000)], dtype="<U6"),
}


@pytest.mark.parametrize("strategy", ["exact", "best"])
@pytest.mark.parametrize("name", sorted(ARRAYS))
def test_round_trip(name, strategy):
    array = ARRAYS[name]
    codec = Condense(strategy=strategy, threads=2)
    packed = codec.encode(array)
    memory = array.tobytes(order="A")  # the buffer as it lies, Fortran order too
    assert condense.expand(packed) == memory
    assert bytes(codec.decode(packed)) == memory
    out = np.empty_like(array)
    assert codec.decode(packed, out=out) is out
    np.testing.assert_array_equal(out, array)
    # Into a bytearray, any writable buffer.
    target = bytearray(len(memory))
    codec.decode(memoryview(packed), out=target)
    assert target == memory


def test_exact_gives_the_bytes_of_compress():
    array = ARRAYS["float64 2-D"]
    assert Condense().encode(array) == condense.compress(array.tobytes())


@pytest.mark.parametrize("size", [0, 99, 101])
def test_decode_into_a_buffer_of_another_size(size):
    packed = Condense().encode(np.arange(100, dtype="u1"))
    out = bytearray(b"\xee" * size)
    with pytest.raises(ValueError, match="expands to 100"):
        Condense().decode(packed, out=out)
    assert out == b"\xee" * size


def test_decode_of_a_cut_chunk_raises_truncated():
    packed = Condense().encode(ARRAYS["bytes"])
    with pytest.raises(condense.TruncatedError):
        Condense().decode(packed[:-10])
    with pytest.raises(condense.TruncatedError):
        Condense().decode(packed[:-10], out=bytearray(len(ARRAYS["bytes"])))


def test_config_round_trip():
    codec = Condense(strategy="balanced", threads=0)
    config = codec.get_config()
    assert config == {"id": "condense", "strategy": "balanced", "threads": 0}
    again = numcodecs.get_codec(config)
    assert type(again) is Condense and again == codec
    assert Condense.from_config({"strategy": "fast"}).get_config() == {
        "id": "condense", "strategy": "fast", "threads": 1}
    assert repr(codec) == "Condense(strategy='balanced', threads=0)"


@pytest.mark.parametrize("config, error", [
    ({"strategy": "smallest"}, ValueError),
    ({"strategy": None}, ValueError),
    ({"threads": -1}, ValueError),
    ({"threads": condense.MAX_THREADS + 1}, ValueError),
    ({"threads": 1.5}, TypeError),
    ({"threads": True}, TypeError),
    ({"level": 9}, TypeError),
])
def test_a_bad_config_is_refused_when_read(config, error):
    with pytest.raises(error):
        numcodecs.get_codec({"id": "condense", **config})


def test_the_entry_point_is_declared_beside_the_package():
    # Both readers of entry points: importlib.metadata, and the entrypoints
    # package that numcodecs uses; each from the metadata beside condense.
    printed = fresh_python("""
        import importlib.metadata
        import pathlib
        import entrypoints
        (point,) = [point for point in importlib.metadata.entry_points(group="numcodecs.codecs")
                    if point.name == "condense"]
        print(point.value, point.dist.version)
        print(pathlib.Path(point.dist.locate_file("")).resolve())
        found = entrypoints.get_group_named("numcodecs.codecs")["condense"]
        print(found.module_name, found.object_name)
    """)
    assert printed.splitlines() == [f"condense.numcodecs:Condense {condense.__version__}",
                                    str(PACKAGE_ROOT), "condense.numcodecs Condense"]


def test_get_codec_finds_it_through_the_entry_point():
    printed = fresh_python("""
        import sys
        import numcodecs
        assert "condense" not in sys.modules
        codec = numcodecs.get_codec({"id": "condense", "strategy": "best", "threads": 2})
        assert "condense" in sys.modules
        print(type(codec).__module__, codec.get_config())
        print(codec.decode(codec.encode(b"abracadabra" * 50)) == b"abracadabra" * 50)
    """)
    assert printed == ("condense.numcodecs {'id': 'condense', 'strategy': 'best', 'threads': 2}\n"
                       "True\n")


def test_importing_the_module_registers_the_codec():
    # As from a tree without the package's metadata: no entry point found.
    printed = fresh_python("""
        import numcodecs
        numcodecs.registry.entries.clear()
        import condense.numcodecs
        print(numcodecs.get_codec({"id": "condense", "threads": 3}))
    """)
    assert printed == "Condense(strategy='exact', threads=3)\n"


def test_a_zarr_array_reads_in_a_process_that_never_imported_condense(tmp_path):
    data = (np.arange(200 * 300, dtype="<f8").reshape(200, 300) % 17) / 7
    store = tmp_path / "array.zarr"
    written = zarr.open(str(store), mode="w", shape=data.shape, chunks=(64, 100), dtype=data.dtype,
                        compressor=Condense(strategy="balanced", threads=2))
    written[:] = data
    # Each chunk lies on disk as one condensed stream.
    chunk = (store / "0.0").read_bytes()
    assert condense.expand(chunk) == np.ascontiguousarray(data[:64, :100]).tobytes()
    fresh_python(f"""
        import sys
        import numpy
        import zarr
        assert "condense" not in sys.modules
        array = zarr.open({str(store)!r}, mode="r")
        values = array[:]
        assert "condense" in sys.modules
        assert array.compressor.get_config()["id"] == "condense", array.compressor
        numpy.save({str(tmp_path / "read.npy")!r}, values)
    """)
    np.testing.assert_array_equal(np.load(tmp_path / "read.npy"), data)
