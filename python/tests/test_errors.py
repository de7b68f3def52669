"""Every error class, raised by a real failure; argument errors; hostile headers."""

import io
import os
import subprocess
import sys
import textwrap

import pytest

import condense

DATA = b"a condensed sentence, and a condensed sentence again. " * 40
PACKED = condense.compress(DATA)


def truncated():
    condense.expand(PACKED[: len(PACKED) // 2])


def output_too_small():
    condense.expand_into(PACKED, bytearray(len(DATA) - 1))


def input_too_large():
    condense.Compressor(condense.MAX_INPUT_SIZE + 1)


def output_limit():
    condense.expand(PACKED, max_length=len(DATA) - 1)


class WritesAtTheEnd(io.BytesIO):
    """A file that seeks, but writes every byte at its end."""

    def write(self, data):
        self.seek(0, io.SEEK_END)
        return super().write(data)


def stream_io():
    # close() cannot put the count over the start of the stream.
    with condense.open(WritesAtTheEnd(), "wb") as packed:
        packed.write(DATA)


def invalid_argument():
    compressor = condense.Compressor(0)
    compressor.flush()
    compressor.compress(b"after the end")


def size_mismatch_long():
    condense.Compressor(3).compress(b"four")


def damaged():
    # 100 bytes "a" under a count of 99: the last copy runs a byte past it.
    condense.expand(b"\x63\0\0\0" + condense.compress(b"a" * 100)[4:])


def size_mismatch_short():
    compressor = condense.Compressor(5)
    compressor.compress(b"abc")
    compressor.flush()


# The codes are the library's fixed values (those of condense_status); the
# last column is the standard error that code written for bz2 or lzma
# catches it as (Exception: none more particular).
FAILURES = [
    (truncated, condense.TruncatedError, 1, EOFError),
    (output_too_small, condense.OutputTooSmallError, 2, Exception),
    (input_too_large, condense.InputTooLargeError, 3, Exception),
    (output_limit, condense.OutputLimitError, 4, Exception),
    (stream_io, condense.StreamIOError, 5, OSError),
    (invalid_argument, condense.InvalidArgumentError, 6, ValueError),
    (size_mismatch_long, condense.SizeMismatchError, 7, Exception),
    (size_mismatch_short, condense.SizeMismatchError, 7, Exception),
    (damaged, condense.DamagedError, 9, Exception),
]


@pytest.mark.parametrize(
    "call, error, code, standard", FAILURES, ids=lambda value: getattr(value, "__name__", None)
)
def test_each_failure_raises_its_class(call, error, code, standard):
    with pytest.raises(error) as raised:
        call()
    assert isinstance(raised.value, condense.Error) and isinstance(raised.value, standard)
    assert raised.value.code == code == error.code
    assert str(raised.value)


def test_every_code_has_its_own_class():
    # Every status of the library but success, as the library lists them.
    codes = list(range(1, len(condense._condense._STATUS_NAMES) + 1))
    classes = [error for _, error, _, _ in FAILURES] + [condense.OutOfMemoryError]
    assert sorted({error.code for error in classes}) == codes
    assert len(set(classes)) == len(codes) and condense.Error.code is None
    exported = {value for value in vars(condense).values()
                if isinstance(value, type) and issubclass(value, condense.Error)}
    assert exported - {condense.Error} == set(classes)


def run_with_address_space(before, after, headroom_mb):
    """Runs `before`, then caps the address space at what the process uses
    plus `headroom_mb`, then runs `after`, in a fresh interpreter; returns
    the finished process."""
    program = "\n".join(
        [
            "import resource, condense",
            textwrap.dedent(before),
            "with open('/proc/self/statm') as statm:",
            "    used = int(statm.read().split()[0]) * resource.getpagesize()",
            f"limit = used + {headroom_mb} * 2**20",
            "resource.setrlimit(resource.RLIMIT_AS, (limit, limit))",
            textwrap.dedent(after),
        ]
    )
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, env=env)


def test_out_of_memory_is_an_error_and_a_memory_error():
    # 256 MB of input, then 64 MB of room: the output buffer cannot be had.
    result = run_with_address_space(
        "data = bytes(256 * 2**20)",
        """
        try:
            condense.compress(data)
        except condense.OutOfMemoryError as error:
            assert isinstance(error, MemoryError) and error.code == 8
            print("raised", error.code)
        """,
        64,
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "raised 8"


# A header announcing 2**32 - 1 bytes, and a little stream behind it.
HOSTILE = b"\xff\xff\xff\xff" + bytes(range(64))


def test_hostile_header_is_refused_at_once_under_a_limit():
    with pytest.raises(condense.OutputLimitError) as raised:
        condense.expand(HOSTILE, max_length=1000)
    assert raised.value.output == b""
    expander = condense.Expander(max_length=1000)
    with pytest.raises(condense.OutputLimitError):
        expander.expand(HOSTILE[:4])


def test_hostile_header_allocates_no_more_than_its_input_backs():
    # With 32 MB of room, reserving what the header announces (4 GiB) would
    # fail as out of memory: the limit must refuse it first, and without a
    # limit the reserve must follow the input's size.
    result = run_with_address_space(
        f"hostile = {HOSTILE!r}",
        """
        try:
            condense.expand(hostile, max_length=1000)
        except condense.OutputLimitError:
            print("limit")
        try:
            condense.expand(hostile)
        except condense.TruncatedError as error:
            print("truncated", len(error.output) > 0)
        """,
        32,
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.split("\n")[:2] == ["limit", "truncated True"]


def test_an_error_after_output_carries_the_output():
    with pytest.raises(condense.TruncatedError) as raised:
        condense.expand(PACKED[:-3])
    assert raised.value.output and DATA.startswith(raised.value.output)
    target = bytearray(len(DATA))
    with pytest.raises(condense.TruncatedError) as raised:
        condense.expand_into(PACKED[:-3], target)
    assert raised.value.output and DATA.startswith(raised.value.output)
    assert target.startswith(raised.value.output)
    expander = condense.Expander()
    head = expander.expand(PACKED[:-3])
    with pytest.raises(condense.TruncatedError) as raised:
        expander.flush()
    assert head + raised.value.output == DATA[: len(head) + len(raised.value.output)]
    assert len(head + raised.value.output) > len(DATA) - 100


NOT_CONTIGUOUS = memoryview(bytearray(100))[::2]

BAD_ARGUMENTS = [
    (lambda: condense.compress("text"), TypeError, "bytes-like"),
    (lambda: condense.expand(12), TypeError, "bytes-like"),
    (lambda: condense.compress(NOT_CONTIGUOUS), ValueError, "contiguous"),
    (lambda: condense.expand(PACKED, max_length=-1), ValueError, "negative"),
    (lambda: condense.expand(PACKED, max_length="10"), TypeError, "int or None"),
    (lambda: condense.Compressor(-5), ValueError, "negative"),
    (lambda: condense.Compressor(2.5), TypeError, "int or None"),
    (lambda: condense.Compressor.open_ended(2**32), ValueError, "2\\*\\*32"),
    (lambda: condense.Expander(max_length=-1), ValueError, "negative"),
    (lambda: condense.expand_into(PACKED, bytes(5000)), ValueError, "writable"),
    (lambda: condense.open("x.cnd", "ab"), ValueError, "invalid mode"),
    (lambda: condense.open("x.cnd", "rbt"), ValueError, "invalid mode"),
    (lambda: condense.CondenseFile("x.cnd", "rt"), ValueError, "condense.open takes the text modes"),
    (lambda: condense.open("x.cnd", 5), TypeError, "mode must be a str"),
    (lambda: condense.open(3.5), TypeError, "path or a binary file"),
    # Every size and limit: a negative count is a wrong value, however large.
    (lambda: condense.compress_bound(-1), ValueError, "negative"),
    (lambda: condense.compress_bound(-(2**70)), ValueError, "negative"),
    (lambda: condense.compress_bound("10"), TypeError, "int"),
    (lambda: condense.compress_bound(None), TypeError, "int"),
    (lambda: condense.compress_bound(True), TypeError, "int"),
    (lambda: condense.expand(PACKED, max_length=-(2**70)), ValueError, "negative"),
    (lambda: condense.Expander(max_length=2.0), TypeError, "int or None"),
    (lambda: condense.Compressor(-(2**70)), ValueError, "negative"),
    (lambda: condense.Compressor.open_ended(-1), ValueError, "negative"),
    (lambda: condense.Compressor.open_ended(None), TypeError, "int"),
    (lambda: condense.open(io.BytesIO(), "wb", size=-1), ValueError, "negative"),
    (lambda: condense.open(io.BytesIO(PACKED), max_length=-1), ValueError, "negative"),
]


@pytest.mark.parametrize("call, error, message", BAD_ARGUMENTS)
def test_bad_arguments_raise_type_or_value_errors(call, error, message):
    with pytest.raises(error, match=message):
        call()


@pytest.mark.parametrize("huge", [2**32, 2**64, 2**100])
def test_counts_past_every_bound(huge):
    assert condense.compress_bound(huge) == 0
    assert condense.expand(PACKED, max_length=huge) == DATA
    assert condense.Expander(max_length=huge).expand(PACKED) == DATA
    with pytest.raises(condense.InputTooLargeError):
        condense.Compressor(huge)
    with pytest.raises(ValueError, match="2\\*\\*32"):
        condense.Compressor.open_ended(huge)


def test_counts_take_integers_that_convert_as_an_index():
    numpy = pytest.importorskip("numpy")
    assert condense.compress_bound(numpy.int64(100)) == condense.compress_bound(100)
    assert condense.Compressor(numpy.uint32(len(DATA))).size == len(DATA)
    assert condense.expand(PACKED, max_length=numpy.int32(len(DATA))) == DATA
