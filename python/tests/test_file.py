"""condense.open: files read and written as binary file objects."""

import io
import os
import shutil

import pytest

import condense
from conftest import CORPUS, GOLDEN


@pytest.fixture
def book(reference_names):
    """A corpus file of about 600 KB with its stored condensed form."""
    return (CORPUS / "calgary/book2").read_bytes(), (GOLDEN / "calgary/book2.cnd").read_bytes()


class Unseekable(io.RawIOBase):
    """A write-only stream that cannot seek, as a pipe or a socket."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, data):
        self.data += data
        return len(memoryview(data))


def test_copyfileobj_round_trip(tmp_path, book):
    original, stored = book
    source = tmp_path / "book2"
    source.write_bytes(original)
    with open(source, "rb") as plain, condense.open(tmp_path / "book2.cnd", "wb") as packed:
        shutil.copyfileobj(plain, packed, 10000)
    assert (tmp_path / "book2.cnd").read_bytes() == stored
    with condense.open(tmp_path / "book2.cnd") as packed, open(tmp_path / "back", "wb") as plain:
        shutil.copyfileobj(packed, plain)
    assert (tmp_path / "back").read_bytes() == original


def test_reading_in_every_way(book):
    original, stored = book
    with condense.open(io.BytesIO(stored + b"trailing")) as packed:
        assert packed.readable() and not packed.writable() and packed.seekable()
        assert packed.read(10) == original[:10]
        buffer = bytearray(100000)
        assert packed.readinto(buffer) == len(buffer) and buffer == original[10:100010]
        first_line = packed.readline()
        assert original[100010:].startswith(first_line) and first_line.endswith(b"\n")
        rest = b"".join(packed)
        assert first_line + rest == original[100010:]
        assert packed.read() == b""
    assert packed.closed
    with pytest.raises(ValueError, match="closed"):
        packed.read()


def test_writing_to_an_unseekable_file(book):
    original, stored = book
    # Told no size, the stream is held, and reaches the file whole at close().
    target = Unseekable()
    with condense.open(target, "wb") as packed:
        packed.write(original)
        assert target.data == b""
    assert bytes(target.data) == stored
    # Told the size, it streams.
    target = Unseekable()
    with condense.open(target, "wb", size=len(original)) as packed:
        packed.write(original)
        assert stored.startswith(target.data) and len(target.data) > 4
    assert bytes(target.data) == stored
    with pytest.raises(condense.SizeMismatchError):
        with condense.open(Unseekable(), "wb", size=len(original) + 1) as packed:
            packed.write(original)


def test_writing_after_other_data_completes_its_own_header(book):
    original, stored = book
    target = io.BytesIO()
    target.write(b"prefix")
    with condense.open(target, "wb") as packed:
        packed.write(memoryview(original)[:1000])
        packed.write(original[1000:])
        assert packed.writable() and packed.mode == "wb"
    assert target.getvalue() == b"prefix" + stored


def test_an_unfinished_file_reads_as_truncated(tmp_path, book):
    original, _ = book
    packed = condense.open(tmp_path / "unfinished.cnd", "wb")
    packed.write(original)
    packed._fileobj.flush()  # what a crash before close() leaves on disk
    left = (tmp_path / "unfinished.cnd").read_bytes()
    assert left[:4] == b"\xff\xff\xff\xff"
    with pytest.raises(condense.TruncatedError):
        condense.expand(left)
    packed.close()


def test_a_cut_file_gives_its_correct_start_then_fails(book):
    original, stored = book
    with condense.open(io.BytesIO(stored[: len(stored) // 2])) as packed:
        got = bytearray()
        with pytest.raises(condense.TruncatedError) as raised:
            while chunk := packed.read(4096):
                got += chunk
    assert len(got) > len(original) // 3 and original.startswith(got)
    # The bytes the failing read gathered travel on the error: with them the
    # whole correct start is there, as expand() gives it.
    with pytest.raises(condense.TruncatedError) as whole:
        condense.expand(stored[: len(stored) // 2])
    assert got + raised.value.output == whole.value.output


def test_max_length_bounds_reading(book):
    original, stored = book
    with condense.open(io.BytesIO(stored), max_length=len(original)) as packed:
        assert packed.read() == original
    with pytest.raises(condense.OutputLimitError):
        with condense.open(io.BytesIO(stored), max_length=1000) as packed:
            packed.read()


def test_exclusive_creation_refuses_an_existing_file(tmp_path):
    path = tmp_path / "exists.cnd"
    path.write_bytes(b"")
    with pytest.raises(FileExistsError):
        condense.open(path, "xb")
    with condense.open(os.fspath(tmp_path / "new.cnd"), "xb") as packed:
        packed.write(b"hello")
    assert condense.expand((tmp_path / "new.cnd").read_bytes()) == b"hello"
