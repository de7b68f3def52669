"""condense.open writing a stream of unknown size to a file that cannot take
its count over its start (a pipe, a file object that cannot seek): the stream
is held, 16 MiB in memory and the rest in a temporary file with no name, and
reaches the file whole at close()."""

import os
import pathlib
import subprocess
import sys
import tempfile
import threading

import pytest

import condense
from condense._file import _HELD_IN_MEMORY

WRITER = pathlib.Path(__file__).with_name("held_writer.py")
PROC_FDS = pathlib.Path("/proc/self/fd")


class Drained:
    """The read end of a pipe, drained by a thread into `received`."""

    def __init__(self):
        read_end, self.write_end = os.pipe()
        self.received = bytearray()
        self._reader = threading.Thread(target=self._drain, args=(read_end,))
        self._reader.start()

    def _drain(self, read_end):
        with os.fdopen(read_end, "rb") as source:
            while piece := source.read(1 << 16):
                self.received += piece

    def join(self):
        self._reader.join()
        return bytes(self.received)


def descriptors_into(folder):
    """This process's descriptors open on files in `folder`, named or not."""
    found = []
    for fd in PROC_FDS.iterdir():
        try:
            target = os.readlink(fd)
        except OSError:  # the descriptor that listed the folder, now closed
            continue
        if target.startswith(str(folder) + os.sep):
            found.append(target)
    return found


@pytest.fixture
def temporary_folder(tmp_path, monkeypatch):
    folder = tmp_path / "temporary"
    folder.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(folder))
    return folder


# (what is written, whether the held stream outgrows memory)
STREAMS = [
    pytest.param(b"", False, id="empty"),
    pytest.param(b"to be or not to be\n" * 50000, False, id="in memory"),
    pytest.param(os.urandom(_HELD_IN_MEMORY + (1 << 20)), True, id="past the memory bound"),
]


@pytest.mark.skipif(not PROC_FDS.is_dir(), reason="no /proc/self/fd to find the temporary file in")
@pytest.mark.parametrize("data, spills", STREAMS)
def test_a_pipe_gets_the_stream_whole_at_close(temporary_folder, data, spills):
    pipe = Drained()
    with os.fdopen(pipe.write_end, "wb") as sink:
        with condense.open(sink, "wb", strategy="fast") as packed:
            for start in range(0, len(data), 1 << 20):
                packed.write(data[start : start + (1 << 20)])
            assert pipe.received == b""
            # The temporary file is open, and has no name in its folder.
            assert bool(descriptors_into(temporary_folder)) == spills
            assert os.listdir(temporary_folder) == []
        assert descriptors_into(temporary_folder) == []
    assert condense.expand(pipe.join()) == data


def test_no_temporary_file_to_be_had_is_an_error_and_nothing_is_written(tmp_path, monkeypatch):
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path / "missing"))
    pipe = Drained()
    with os.fdopen(pipe.write_end, "wb") as sink:
        packed = condense.open(sink, "wb", strategy="fast")
        noise = os.urandom(_HELD_IN_MEMORY)
        with pytest.raises(condense.StreamIOError, match="no temporary file could be made in"):
            for _ in range(3):  # the mode's threads may hand out a piece's bytes later
                packed.write(noise)
        with pytest.raises(condense.StreamIOError, match="unfinished"):
            packed.close()
    assert pipe.join() == b""


def peak_memory(size, target):
    """The peak memory (KiB) of a process that writes `size` bytes through the hold."""
    done = subprocess.run(
        [sys.executable, WRITER, str(size), target],
        capture_output=True,
        text=True,
        env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)),
        timeout=600,
    )
    assert done.returncode == 0, done.stderr
    return int(done.stdout)


@pytest.mark.large
@pytest.mark.parametrize("target", ["file", "pipe"])
def test_a_gib_through_the_hold_stays_within_its_memory(target):
    # The writer checks that the target got a stream that expands to what it
    # wrote; against a run held in memory alone, the gigabyte adds at most
    # the bound, and some room for the allocator.
    small = peak_memory(8 << 20, target)
    large = peak_memory(1 << 30, target)
    assert large - small < (_HELD_IN_MEMORY + (8 << 20)) >> 10, (small, large)
