"""Compressor and Expander: trailing bytes, open-ended input, bytes-like input."""

import array

import pytest

import condense


def test_trailing_bytes_are_kept_in_unused_data(sample):
    packed = condense.compress(sample)
    trailer = b"TRAILER after the stream"
    assert condense.expand(packed + trailer) == sample
    for cut in (len(packed) - 1, len(packed), len(packed) + 5):
        whole = packed + trailer
        expander = condense.Expander()
        out = expander.expand(whole[:cut])
        out += expander.expand(whole[cut:])
        assert expander.eof and out == sample, cut
        assert expander.unused_data == trailer, cut
        # Input given after the end is not expanded but kept as well.
        assert expander.expand(b"more") == b""
        assert expander.unused_data == trailer + b"more"
        assert expander.flush() == b""


def test_expander_reports_its_counts(sample):
    packed = condense.compress(sample)
    expander = condense.Expander()
    assert expander.expected_size is None
    expander.expand(packed[:2])
    assert expander.expected_size is None
    out = expander.expand(packed[2:])
    assert expander.expected_size == len(sample) == expander.bytes_out == len(out)
    assert expander.bytes_in == len(packed)
    assert expander.progress_marks == 1 + (len(sample) - 1) // 1024


def test_open_ended_compressor_needs_its_header_completed(sample):
    compressor = condense.Compressor.open_ended()
    head = compressor.compress(sample[:1000])
    # Output at once, under the count 2**32 - 1: left so, it reads as truncated.
    assert head[:4] == b"\xff\xff\xff\xff"
    rest = compressor.compress(sample[1000:]) + compressor.flush()
    with pytest.raises(condense.TruncatedError):
        condense.expand(head + rest)
    assert not compressor.header_is_final and compressor.bytes_out == len(head + rest)
    assert compressor.final_header == len(sample).to_bytes(4, "little")
    assert compressor.final_header + (head + rest)[4:] == condense.compress(sample)
    assert compressor.bytes_in == len(sample) == compressor.size


def test_open_ended_with_the_right_count_is_final(sample):
    compressor = condense.Compressor.open_ended(len(sample))
    packed = compressor.compress(sample) + compressor.flush()
    assert compressor.header_is_final and packed == condense.compress(sample)
    assert compressor.bytes_out == len(packed)


def test_empty_input_gives_a_bare_header():
    assert condense.compress(b"") == b"\0\0\0\0"
    assert condense.expand(b"\0\0\0\0") == b""
    compressor = condense.Compressor(0)
    assert compressor.compress(b"") + compressor.flush() == b"\0\0\0\0"


def bytes_like_forms(data):
    forms = {
        "bytes": bytes(data),
        "bytearray": bytearray(data),
        "memoryview": memoryview(data),
        "memoryview slice": memoryview(b"xx" + data + b"yy")[2:-2],
        "array of int32": array.array("i", data[: len(data) // 4 * 4]),
    }
    return forms


@pytest.mark.parametrize("form", list(bytes_like_forms(b"")))
def test_any_bytes_like_object_is_taken(sample, form):
    value = bytes_like_forms(sample)[form]
    raw = memoryview(value).tobytes()
    packed = condense.compress(value)
    assert condense.expand(packed) == raw
    assert condense.expand(bytearray(packed)) == raw
    compressor = condense.Compressor(len(raw))
    assert compressor.compress(value) + compressor.flush() == packed
    out = bytearray(len(raw))
    assert condense.expand_into(memoryview(packed), out) == len(raw) and out == raw


def test_numpy_arrays_are_taken(sample):
    numpy = pytest.importorskip("numpy")
    values = numpy.frombuffer(sample[: len(sample) // 32 * 32], dtype=numpy.uint64).reshape(-1, 4)
    packed = condense.compress(values)
    assert packed == condense.compress(values.tobytes())
    target = numpy.zeros_like(values)
    condense.expand_into(packed, target)
    assert (target == values).all()
    with pytest.raises(ValueError, match="contiguous"):
        condense.compress(values[:, ::2])


def run_pieces(call, stream, size):
    """What each call of `call` on the pieces of `stream` gives, until the end
    of the stream: ("bytes", bytes, eof, unused_data) or ("raised", class,
    .output); the pieces after the end are not given."""
    trace = []
    for start in range(0, len(stream), size):
        try:
            got = call(stream[start : start + size])
        except condense.Error as error:
            trace.append(("raised", type(error), error.output))
            break
        trace.append(("bytes", got, call.__self__.eof, call.__self__.unused_data))
        if call.__self__.eof:
            break
    return trace


def lowered(packed, count):
    return count.to_bytes(4, "little") + packed[4:]


PACKED = condense.compress(b"the same state machine, " * 2000)
ONE_STATE_MACHINE = {
    "whole stream and trailing bytes": (PACKED + b"next", None),
    "cut short": (PACKED[: len(PACKED) // 2], None),
    "limit below the count": (PACKED, 1000),
    "past its count (damaged)": (lowered(condense.compress(b"a" * 100), 99), None),
}


@pytest.mark.parametrize("case", ONE_STATE_MACHINE)
@pytest.mark.parametrize("size", [1, 7, 4096, 1 << 30])
def test_expander_and_an_uncapped_decompressor_agree_call_by_call(case, size):
    stream, limit = ONE_STATE_MACHINE[case]
    expander = condense.Expander(max_length=limit)
    decompressor = condense.Decompressor(output_limit=limit)
    by_expander = run_pieces(expander.expand, stream, size)
    assert by_expander == run_pieces(decompressor.decompress, stream, size)
    assert by_expander, "no call made"
