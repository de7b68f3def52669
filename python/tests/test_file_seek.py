"""condense.open for reading a file that seeks: seek() in the expanded bytes,
as the standard library's compressed files give it, and what it is for:
tarfile's archives and text files' tell() and seek()."""

import bz2
import io
import os
import pathlib
import subprocess
import tarfile

import pytest

import condense

DATA = b"".join(b"line %05d: to be or not to be, that is the question\n" % n for n in range(4000))
PACKED = condense.compress(DATA)


class ReadsOnly(io.RawIOBase):
    """A file that reads but cannot seek, as a pipe."""

    def __init__(self, data):
        super().__init__()
        self._source = io.BytesIO(data)

    def readable(self):
        return True

    def readinto(self, buffer):
        return self._source.readinto(buffer)


# Seeks and reads, each row a list of (offset, whence, bytes to read after it),
# compared with the same calls on the expanded bytes themselves.
SEEKS = [
    [(100, io.SEEK_SET, 10), (50, io.SEEK_SET, 10)],
    [(1000, io.SEEK_SET, 0), (-500, io.SEEK_CUR, 20), (500, io.SEEK_CUR, 20)],
    [(-10, io.SEEK_END, 100), (0, io.SEEK_SET, 5)],
    [(0, io.SEEK_END, 10), (len(DATA) // 2, io.SEEK_SET, 70000)],
    [(len(DATA) + 99, io.SEEK_SET, 10), (-1, io.SEEK_END, 10)],
    [(5, io.SEEK_SET, 3), (5, io.SEEK_SET, 3), (0, io.SEEK_CUR, 3)],
]


@pytest.mark.parametrize("seeks", SEEKS, ids=str)
def test_seek_moves_in_the_expanded_bytes(seeks):
    with condense.open(io.BytesIO(PACKED)) as packed:
        assert packed.seekable()
        packed.read(3000)
        for offset, whence, count in seeks:
            base = {io.SEEK_SET: 0, io.SEEK_CUR: packed.tell(), io.SEEK_END: len(DATA)}[whence]
            expected = min(base + offset, len(DATA))  # past the end: at the end
            assert packed.seek(offset, whence) == expected == packed.tell()
            assert packed.read(count) == DATA[expected : expected + count]


def test_seek_refuses_what_it_cannot_do():
    with condense.open(io.BytesIO(PACKED)) as packed:
        with pytest.raises(ValueError, match="negative"):
            packed.seek(-1)
        with pytest.raises(ValueError, match="whence"):
            packed.seek(0, 3)
        assert packed.tell() == 0 and packed.read(4) == DATA[:4]
    with condense.open(ReadsOnly(PACKED)) as packed:
        assert not packed.seekable()
        with pytest.raises(io.UnsupportedOperation):
            packed.seek(0)
        assert packed.read() == DATA
    with condense.open(io.BytesIO(), "wb") as written:
        assert not written.seekable()
        with pytest.raises(io.UnsupportedOperation):
            written.seek(0)


def test_a_rewind_goes_back_to_the_start_of_the_stream_not_of_the_file():
    source = io.BytesIO(b"header of another format" + PACKED + b"after")
    source.seek(24)
    with condense.open(source) as packed:
        assert packed.read(100) == DATA[:100]
        assert packed.seek(10) == 10 and packed.read(100) == DATA[10:110]


def test_seeking_into_a_cut_stream_raises_where_reading_would():
    cut = PACKED[: len(PACKED) // 2]
    with condense.open(io.BytesIO(cut)) as packed:
        with pytest.raises(condense.TruncatedError):
            packed.seek(0, io.SEEK_END)
        # Back at the start, the correct bytes read again.
        assert packed.seek(0) == 0 and packed.read(1000) == DATA[:1000]
        with pytest.raises(condense.TruncatedError):
            packed.seek(len(DATA) - 1)


@pytest.mark.parametrize("module", [bz2, condense], ids=lambda module: module.__name__)
def test_text_files_tell_and_seek(module, tmp_path):
    path = tmp_path / "text"
    text = "".join(f"ligne {n}: être ou ne pas être\n" for n in range(3000))
    with module.open(path, "wt", encoding="utf-8") as f:
        f.write(text)
    with module.open(path, "rt", encoding="utf-8") as f:
        f.readline()
        cookie = f.tell()
        later = [f.readline() for _ in range(2000)]
        f.seek(cookie)
        assert [f.readline() for _ in range(2000)] == later
        f.seek(0)
        assert f.read() == text
        f.seek(0, io.SEEK_END)
        assert f.read() == ""


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    """A folder of files large and small, and its tar archive condensed by the tool."""
    root = tmp_path_factory.mktemp("tree")
    files = {
        "top/readme.txt": b"to be or not to be\n" * 3000,
        "top/empty": b"",
        "top/data/random.bin": os.urandom(70000),
        "top/data/zeros.bin": bytes(200000),
        "top/data/deep/last.txt": b"the last member\n",
    }
    for name, data in files.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_bytes(data)
    return root, files


@pytest.fixture(scope="module")
def archive(tree, tool):
    root, _ = tree
    plain = root / "archive.tar"
    with tarfile.open(plain, "w") as archive:
        archive.add(root / "top", arcname="top")
    packed = root / "archive.tar.cnd"
    subprocess.run([tool, "S", plain, packed], check=True, capture_output=True)
    return packed


def open_archive(path, form):
    """The archive through tarfile's default reading mode ('r:*'), in both of its forms."""
    if form == "fileobj":
        return tarfile.open(fileobj=condense.open(path))
    return tarfile.open(path, fileobj=condense.open(path))


@pytest.mark.parametrize("form", ["fileobj", "name and fileobj"])
def test_tarfile_lists_reads_and_extracts(tmp_path, tree, archive, form):
    _, files = tree
    with open_archive(archive, form) as opened:
        members = opened.getmembers()
        regular = [member for member in members if member.isfile()]
        assert sorted(member.name for member in regular) == sorted(files)
        # In reverse order, so that every member but the last is behind the
        # one read before it.
        for member in reversed(regular):
            assert opened.extractfile(member).read() == files[member.name]
        opened.extractall(tmp_path / "out")
    for name, data in files.items():
        assert (tmp_path / "out" / name).read_bytes() == data
    extracted = sorted(str(path.relative_to(tmp_path / "out")) for path in (tmp_path / "out").rglob("*"))
    assert extracted == sorted(str(pathlib.Path(member.name)) for member in members)
