"""condense.open for writing: arguments checked before any file is touched,
streams held for a file that appends, and files it cannot finish (an
exception in the `with` block, a failed write) left to read as truncated,
never as complete."""

import errno
import importlib.util
import io
import os

import pytest

import condense
from test_file import Unseekable

DATA = b"a condensed file, written and then read back again. " * 200
HALF = len(DATA) // 2
UNFINISHED = b"\xff\xff\xff\xff"


class Interrupted(Exception):
    """The caller's own failure inside the `with` block."""


def assert_unfinished(packed):
    """The stream still holds the placeholder count, so it expands as truncated."""
    assert bytes(packed[:4]) == UNFINISHED
    with pytest.raises(condense.TruncatedError):
        condense.expand(packed)


BAD_WRITING_ARGUMENTS = [
    ({"size": -1}, ValueError),
    ({"size": 2**32}, condense.InputTooLargeError),
    ({"size": 2**64}, condense.InputTooLargeError),
    ({"size": "10"}, TypeError),
    ({"size": 1.0}, TypeError),
    ({"max_length": 10}, ValueError),
    ({"max_length": -1}, ValueError),
]


@pytest.mark.parametrize("arguments, error", BAD_WRITING_ARGUMENTS, ids=str)
def test_bad_arguments_touch_no_file(tmp_path, arguments, error):
    existing = tmp_path / "existing.cnd"
    existing.write_bytes(b"bytes to keep")
    with pytest.raises(error):
        condense.open(existing, "wb", **arguments)
    assert existing.read_bytes() == b"bytes to keep"
    with pytest.raises(error):
        condense.open(tmp_path / "new.cnd", "xb", **arguments)
    assert not (tmp_path / "new.cnd").exists()
    target = io.BytesIO()
    with pytest.raises(error):
        condense.open(target, "wb", **arguments)
    assert target.getvalue() == b""


def over_append_descriptor(path):
    """A file object of mode 'wb' whose descriptor alone tells that it appends."""
    return os.fdopen(os.open(path, os.O_WRONLY | os.O_APPEND), "wb")


# Files whose every write lands at their end, whatever seek() said.
APPENDING = [
    pytest.param(lambda path: open(path, "ab"), id="ab"),
    pytest.param(lambda path: open(path, "a+b"), id="a+b"),
    pytest.param(lambda path: open(path, "ab", buffering=0), id="ab unbuffered"),
    pytest.param(
        over_append_descriptor,
        id="wb over O_APPEND",
        marks=pytest.mark.skipif(
            importlib.util.find_spec("fcntl") is None, reason="no descriptor flags to read"
        ),
    ),
]


@pytest.mark.parametrize("open_appending", APPENDING)
def test_an_appending_file_takes_streams_at_its_end(tmp_path, open_appending):
    path = tmp_path / "log.cnd"
    path.write_bytes(b"before")
    packed = condense.compress(DATA)
    with open_appending(path) as target:
        # Told no size, the stream is held until close(), then appended whole;
        # an exception drops it, and nothing is appended.
        with condense.open(target, "wb") as writer:
            writer.write(DATA)
            target.flush()
            assert path.read_bytes() == b"before"
        with pytest.raises(Interrupted):
            with condense.open(target, "wb") as writer:
                writer.write(DATA)
                raise Interrupted
        # Told the size, the stream is written in order as it is made.
        with condense.open(target, "wb", size=len(DATA)) as writer:
            writer.write(DATA)
    assert path.read_bytes() == b"before" + packed + packed


class WritesAtTheEnd(io.RawIOBase):
    """A seekable file that writes every byte at its end, with no sign of appending."""

    def __init__(self):
        super().__init__()
        self.data = bytearray()
        self.position = 0

    def writable(self):
        return True

    def seekable(self):
        return True

    def seek(self, offset, whence=io.SEEK_SET):
        base = {io.SEEK_SET: 0, io.SEEK_CUR: self.position, io.SEEK_END: len(self.data)}
        self.position = base[whence] + offset
        return self.position

    def tell(self):
        return self.position

    def write(self, data):
        self.data += data
        self.position = len(self.data)
        return memoryview(data).nbytes


def test_close_raises_when_the_count_lands_elsewhere():
    target = WritesAtTheEnd()
    packed = condense.open(target, "wb")
    packed.write(DATA)
    with pytest.raises(condense.StreamIOError, match="count"):
        packed.close()
    assert packed.closed
    assert_unfinished(target.data)


# (size told, bytes written before the exception)
INTERRUPTIONS = [
    (None, 0),
    (None, HALF),
    (None, len(DATA)),
    (len(DATA), 0),
    (len(DATA), HALF),
    (len(DATA), len(DATA)),
    (0, 0),
]


@pytest.mark.parametrize("size, written", INTERRUPTIONS, ids=str)
def test_an_exception_leaves_the_file_unfinished(tmp_path, size, written):
    path = tmp_path / "partial.cnd"
    with pytest.raises(Interrupted):
        with condense.open(path, "wb", size=size) as packed:
            packed.write(DATA[:written])
            raise Interrupted
    assert packed.closed
    assert_unfinished(path.read_bytes())


def test_an_exception_while_writing_to_an_unseekable_file():
    # The count told is in place and cannot be taken back; the stream is cut
    # where the caller stopped.
    target = Unseekable()
    with pytest.raises(Interrupted):
        with condense.open(target, "wb", size=len(DATA)) as packed:
            packed.write(DATA[:HALF])
            raise Interrupted
    with pytest.raises(condense.TruncatedError):
        condense.expand(bytes(target.data))


class FailingWrites(io.BytesIO):
    """A file whose writes fail while `failing` is set, as on a full disk."""

    failing = False

    def write(self, data):
        if self.failing:
            raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
        return super().write(data)


@pytest.mark.parametrize("size", [None, len(DATA)], ids=["size unknown", "size told"])
def test_a_failed_write_leaves_the_file_unfinished(size):
    target = FailingWrites()
    packed = condense.open(target, "wb", size=size)
    packed.write(DATA[:1000])
    target.failing = True
    with pytest.raises(OSError, match="space"):
        packed.write(DATA[1000:HALF])
    target.failing = False
    with pytest.raises(condense.StreamIOError, match="unfinished"):
        packed.write(DATA[HALF:])
    with pytest.raises(condense.StreamIOError, match="unfinished"):
        packed.close()
    assert packed.closed
    assert_unfinished(target.getvalue())
