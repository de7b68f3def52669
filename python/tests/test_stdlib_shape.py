"""Code written for the standard library's compression modules runs with
condense unchanged: each snippet here is run against bz2 and against condense
(the same code; only the module and its decompressor class differ), and
both give the same results and raise the same errors."""

import bz2
import errno
import io

import pytest

import condense

TEXT = "".join(f"line {n}: to be or not to be, naïve\n" for n in range(800))
DATA = TEXT.encode()
TRAILER = b"bytes after the stream"

# (module, its decompressor class): what generic code is given.
MODULES = [
    pytest.param((bz2, bz2.BZ2Decompressor), id="bz2"),
    pytest.param((condense, condense.Decompressor), id="condense"),
]


@pytest.fixture(params=MODULES)
def kind(request):
    return request.param


@pytest.fixture
def module(kind):
    return kind[0]


def test_one_shot(module):
    packed = module.compress(DATA)
    assert module.decompress(packed) == DATA
    assert module.decompress(module.compress(b"")) == b""


@pytest.mark.parametrize(
    "new_compressor", [bz2.BZ2Compressor, condense.Compressor], ids=["bz2", "condense"]
)
@pytest.mark.parametrize("data", [b"", DATA], ids=["empty", "text"])
def test_compressor_then_flush(new_compressor, data):
    module = bz2 if new_compressor is bz2.BZ2Compressor else condense
    compressor = new_compressor()
    packed = b"".join(compressor.compress(data[at : at + 1000]) for at in range(0, len(data), 1000))
    packed += compressor.flush()
    assert module.decompress(packed) == data
    # The stream has ended: neither call is taken again.
    with pytest.raises(ValueError):
        compressor.flush()
    with pytest.raises(ValueError):
        compressor.compress(b"more")


def decompress_in_pieces(new_decompressor, packed, piece_size, max_length):
    """The standard loop: each piece once, then b'' while the decompressor has
    output held back (needs_input False), until eof. Returns the output, the
    input after the stream, (length, needs_input, eof) for each call, and
    the decompressor."""
    decompressor = new_decompressor()
    chunks, calls, after = [], [], b""
    for start in range(0, len(packed), piece_size):
        piece = packed[start : start + piece_size]
        if decompressor.eof:
            after += piece
            continue
        while True:
            chunk = decompressor.decompress(piece, max_length)
            chunks.append(chunk)
            calls.append((len(chunk), decompressor.needs_input, decompressor.eof))
            if decompressor.eof or decompressor.needs_input:
                break
            piece = b""
    return b"".join(chunks), decompressor.unused_data + after, calls, decompressor


@pytest.mark.parametrize("piece_size", [1, 10, 1000, 10**6])
@pytest.mark.parametrize("max_length", [1, 333, len(DATA), -1])
def test_decompressor_in_pieces(kind, piece_size, max_length):
    module, new_decompressor = kind
    packed = module.compress(DATA) + TRAILER
    out, after, calls, decompressor = decompress_in_pieces(
        new_decompressor, packed, piece_size, max_length
    )
    assert out == DATA and after == TRAILER
    assert decompressor.eof and not decompressor.needs_input
    if max_length >= 0:
        assert max(length for length, _, _ in calls) <= max_length
    # A call that gave less than it was allowed has taken all its input.
    for length, needs_input, eof in calls:
        if not eof and (max_length < 0 or length < max_length):
            assert needs_input
    with pytest.raises(EOFError):
        decompressor.decompress(b"more")
    with pytest.raises(EOFError):
        decompressor.decompress(b"")


def test_held_output_comes_without_input(kind):
    module, new_decompressor = kind
    decompressor = new_decompressor()
    first = decompressor.decompress(module.compress(DATA), 100)
    assert len(first) == 100 and not decompressor.needs_input and not decompressor.eof
    rest = decompressor.decompress(b"")
    assert first + rest == DATA and decompressor.eof


def test_input_given_while_output_is_held_back(kind):
    # More input before the held output is drained: it joins what is held.
    module, new_decompressor = kind
    packed = module.compress(DATA) + TRAILER
    decompressor = new_decompressor()
    out, fed = bytearray(), 0
    while fed < len(packed) and not decompressor.eof:
        out += decompressor.decompress(packed[fed : fed + 50], 200)
        fed += 50
    while not decompressor.eof:
        out += decompressor.decompress(b"", 200)
    assert out == DATA and decompressor.unused_data + packed[fed:] == TRAILER


@pytest.mark.parametrize("data", [b"", DATA], ids=["empty", "text"])
def test_the_end_is_seen_by_the_call_that_reaches_it(kind, data):
    # Output capped at exactly the stream's size: that call still takes the
    # input that ends the stream (for an empty one, with max_length 0).
    module, new_decompressor = kind
    decompressor = new_decompressor()
    assert decompressor.decompress(module.compress(data) + TRAILER, len(data)) == data
    assert decompressor.eof and decompressor.unused_data == TRAILER


def test_a_cut_stream_waits_for_more_input(kind):
    module, new_decompressor = kind
    packed = module.compress(DATA)
    decompressor = new_decompressor()
    out = decompressor.decompress(packed[: len(packed) // 2])
    assert DATA.startswith(out)
    assert not decompressor.eof and decompressor.needs_input
    assert out + decompressor.decompress(packed[len(packed) // 2 :]) == DATA


BAD_DECOMPRESS_ARGUMENTS = [
    pytest.param(("text",), TypeError, id="str data"),
    pytest.param((b"", "10"), TypeError, id="str max_length"),
    pytest.param((b"", None), TypeError, id="None max_length"),
    pytest.param((b"", 1.5), TypeError, id="float max_length"),
]


@pytest.mark.parametrize("arguments, error", BAD_DECOMPRESS_ARGUMENTS)
def test_bad_decompress_arguments(kind, arguments, error):
    _, new_decompressor = kind
    with pytest.raises(error):
        new_decompressor().decompress(*arguments)


# write arguments, the text written, the bytes it becomes; read back with
# the same encoding and errors, in universal newlines mode, it is the text
# with its line ends as "\n".
TEXT_CASES = [
    pytest.param({"encoding": "utf-16-le", "newline": "\r\n"}, TEXT,
                 TEXT.replace("\n", "\r\n").encode("utf-16-le"), id="utf-16 crlf"),
    pytest.param({"encoding": "utf-8", "newline": "\r"}, "a\nb\n", b"a\rb\r", id="cr"),
    pytest.param({"encoding": "ascii", "errors": "replace"}, "naïve\n", b"na?ve\n", id="errors"),
]


@pytest.mark.parametrize("arguments, text, raw", TEXT_CASES)
def test_text_files(module, tmp_path, arguments, text, raw):
    path = tmp_path / "text"
    with module.open(path, "wt", **arguments) as f:
        assert f.write(text) == len(text)
    with module.open(path, "rb") as f:
        assert f.read() == raw
    reading = {name: arguments[name] for name in ("encoding", "errors") if name in arguments}
    with module.open(path, "rt", **reading) as f:
        lines = f.readlines()
    assert lines == raw.decode(arguments["encoding"], "replace").replace(
        "\r\n", "\n").replace("\r", "\n").splitlines(keepends=True)
    with module.open(path, "rt", newline="", **reading) as f:
        assert f.read() == raw.decode(arguments["encoding"], "replace")


def test_exclusive_text_mode(module, tmp_path):
    path = tmp_path / "new"
    with module.open(path, "xt", encoding="utf-8") as f:
        f.write(TEXT)
    with pytest.raises(FileExistsError):
        module.open(path, "xt", encoding="utf-8")
    with module.open(path, "rt", encoding="utf-8") as f:
        assert f.read() == TEXT


def test_tell_counts_uncompressed_bytes(module, tmp_path):
    path = tmp_path / "positions"
    with module.open(path, "wb") as f:
        assert f.tell() == 0
        ends = []
        for part in (DATA[:100], b"", DATA[100:5000], DATA[5000:]):
            f.write(part)
            ends.append(f.tell())
    assert ends == [100, 100, 5000, len(DATA)]
    with module.open(path, "rb") as f:
        assert f.tell() == 0
        f.read(10)
        assert f.tell() == 10
        line = f.readline()
        assert f.tell() == 10 + len(line)
        assert f.peek(1) and f.tell() == 10 + len(line)
        f.read()
        assert f.tell() == len(DATA)
    with pytest.raises(ValueError):
        f.tell()


def read_until_cut(module, path):
    """Reads a file in blocks; returns what was read, and whether the read
    stopped at an EOFError."""
    got = bytearray()
    try:
        with module.open(path, "rb") as f:
            for block in iter(lambda: f.read(4096), b""):
                got += block
    except EOFError:
        return bytes(got), True
    return bytes(got), False


def test_a_cut_file_raises_eof_error(module, tmp_path):
    packed = module.compress(DATA)
    path = tmp_path / "cut"
    path.write_bytes(packed[: len(packed) // 2])
    got, cut = read_until_cut(module, path)
    assert cut and DATA.startswith(got)
    path.write_bytes(packed)
    assert read_until_cut(module, path) == (DATA, False)


class FullDisk(io.BytesIO):
    """A seekable file that takes `room` bytes, then fails as a full disk does."""

    def __init__(self, room):
        super().__init__()
        self.room = room

    def write(self, data):
        if self.tell() + len(memoryview(data)) > self.room:
            raise OSError(errno.ENOSPC, "No space left on device")
        return super().write(data)


def test_a_failed_write_is_an_os_error(module):
    try:
        with module.open(FullDisk(room=64), "wb") as f:
            f.write(DATA)
    except OSError as error:
        assert error.errno == errno.ENOSPC
    else:
        pytest.fail("no OSError")


# Calls that bz2.open refuses: condense.open refuses them with the same
# error, and before it opens, creates or truncates anything (where bz2.open
# has created or truncated the file by then for a wrong text argument).
BAD_OPEN_ARGUMENTS = [
    pytest.param("rb", {"encoding": "utf-8"}, ValueError, id="encoding in binary mode"),
    pytest.param("wb", {"errors": "strict"}, ValueError, id="errors in binary mode"),
    pytest.param("w", {"newline": "\n"}, ValueError, id="newline in binary mode"),
    pytest.param("wtb", {}, ValueError, id="text and binary"),
    pytest.param("wt", {"encoding": "no such encoding"}, LookupError, id="unknown encoding"),
    pytest.param("wt", {"encoding": 8}, TypeError, id="encoding not a str"),
    pytest.param("wt", {"errors": 8}, TypeError, id="errors not a str"),
    pytest.param("wt", {"newline": "\n\n"}, ValueError, id="unknown newline"),
    pytest.param("xt", {"newline": "x"}, ValueError, id="unknown newline, exclusive"),
]


@pytest.mark.parametrize("mode, arguments, error", BAD_OPEN_ARGUMENTS)
def test_open_refuses_what_bz2_open_refuses(tmp_path, mode, arguments, error):
    exclusive = mode.startswith("x")
    raised = {}
    for module in (bz2, condense):
        path = tmp_path / module.__name__
        if not exclusive:
            path.write_bytes(b"kept")
        with pytest.raises(error) as caught:
            module.open(path, mode, **arguments)
        raised[module] = type(caught.value)
    assert raised[bz2] == raised[condense]
    if exclusive:
        assert not (tmp_path / "condense").exists()
    else:
        assert (tmp_path / "condense").read_bytes() == b"kept"


def test_an_exception_in_a_text_block_leaves_the_file_unfinished(tmp_path):
    path = tmp_path / "unfinished"
    with pytest.raises(KeyError):
        with condense.open(path, "wt", encoding="utf-8") as f:
            f.write(TEXT)
            f.flush()
            raise KeyError("stop")
    assert f.closed
    assert path.read_bytes()[:4] == b"\xff\xff\xff\xff"
    with pytest.raises(EOFError):
        with condense.open(path, "rt", encoding="utf-8") as f:
            f.read()


def test_the_total_limit_is_output_limit():
    packed = condense.compress(DATA)
    assert condense.decompress(packed, output_limit=len(DATA)) == DATA
    with pytest.raises(condense.OutputLimitError):
        condense.decompress(packed, output_limit=len(DATA) - 1)
    decompressor = condense.Decompressor(output_limit=len(DATA) - 1)
    with pytest.raises(condense.OutputLimitError):
        decompressor.decompress(packed, 10)
    # max_length caps one call only, however small the total limit.
    decompressor = condense.Decompressor(output_limit=len(DATA))
    assert decompressor.decompress(packed, 10) == DATA[:10]
    assert decompressor.decompress(b"") == DATA[10:] and decompressor.eof
    with pytest.raises(TypeError):
        condense.Decompressor(len(DATA))  # keyword only: not a compresslevel
    with pytest.raises(condense.TruncatedError):
        condense.decompress(packed[:-2])
