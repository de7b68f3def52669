"""Compressor in the idiom of bz2, lzma and zlib: compress() then flush()
gives a whole valid stream, whatever the input, strategy, thread count and
pieces; a flushed Compressor takes no more calls. (open_ended(), the
streaming form with a placeholder count, is tried in test_stream.py and
test_strategies.py.)"""

import os
import random
import subprocess
import sys

import pytest

import condense
from conftest import CORPUS, missing

# The chunked strategies cut their input into chunks of this many bytes.
CHUNK = condense.CHUNK_SIZE


def text(size, seed):
    """`size` bytes of words with repeats: many copies, many literals."""
    rng = random.Random(seed)
    words = [bytes(rng.choice(b"abcdefghijklmnop") for _ in range(rng.randint(1, 9)))
             for _ in range(400)]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + b" "
    return bytes(out[:size])


def corpus_file():
    """The first Canterbury file in name order."""
    folder = CORPUS / "canterbury"
    if not folder.is_dir():
        missing(f"the corpus in {folder}")
    return min(folder.iterdir(), key=lambda path: os.fsencode(path.name)).read_bytes()


INPUTS = {
    "empty": lambda: b"",
    "one byte": lambda: b"x",
    "small": lambda: text(3000, 1),
    "corpus file": corpus_file,
    "several chunks": lambda: text(2 * CHUNK + 12345, 2),
}

# (strategy, threads): the serial exact pass and chunked ones on one and two threads.
MODES = [("exact", 1), ("fast", 1), ("fast", 2), ("balanced", 2), ("best", 2)]


@pytest.fixture(scope="module")
def inputs():
    made = {}

    def get(name):
        if name not in made:
            made[name] = INPUTS[name]()
        return made[name]

    return get


@pytest.mark.parametrize("strategy, threads", MODES)
@pytest.mark.parametrize("name", INPUTS)
def test_compress_then_flush_gives_the_whole_stream(inputs, name, strategy, threads):
    data = inputs(name)
    compressor = condense.Compressor(strategy=strategy, threads=threads)
    held = compressor.compress(data)
    out_before_flush = compressor.bytes_out
    packed = held + compressor.flush()
    assert condense.expand(packed) == data
    assert packed == condense.compress(data, strategy=strategy, threads=threads)
    # The count goes first and is known only at flush(): nothing comes before.
    assert held == b"" and out_before_flush == 0
    assert packed[: condense.HEADER_SIZE] == compressor.final_header
    assert compressor.header_is_final and compressor.bytes_out == len(packed)
    assert compressor.bytes_in == compressor.size == len(data)


@pytest.mark.parametrize("strategy, threads", [("exact", 1), ("fast", 2), ("best", 1)])
def test_the_idiom_in_pieces(inputs, strategy, threads):
    data = inputs("several chunks")
    rng = random.Random(threads)
    compressor = condense.Compressor(strategy=strategy, threads=threads)
    at = 0
    while at < len(data):
        step = rng.choice([0, 1, 700, 40000, CHUNK + 1])
        assert compressor.compress(memoryview(data)[at : at + step]) == b"", at
        at += step
    packed = compressor.flush()
    assert packed == condense.compress(data, strategy=strategy, threads=threads)
    assert condense.expand(packed) == data


@pytest.mark.parametrize("strategy, threads", [("exact", 1), ("fast", 2)])
def test_a_told_size_streams_at_once(inputs, strategy, threads):
    data = inputs("several chunks")
    compressor = condense.Compressor(len(data), strategy=strategy, threads=threads)
    first = compressor.compress(data[:CHUNK])
    assert first[: condense.HEADER_SIZE] == len(data).to_bytes(4, "little")
    packed = first + compressor.compress(data[CHUNK:]) + compressor.flush()
    assert packed == condense.compress(data, strategy=strategy, threads=threads)
    assert compressor.header_is_final


# Every form of Compressor, each given its whole input before flush().
FORMS = {
    "Compressor()": lambda: condense.Compressor(),
    "Compressor() fast": lambda: condense.Compressor(strategy="fast", threads=2),
    "Compressor(size)": lambda: condense.Compressor(len(b"some data")),
    "open_ended()": lambda: condense.Compressor.open_ended(),
    "open_ended(size) best": lambda: condense.Compressor.open_ended(9, strategy="best"),
}


@pytest.mark.parametrize("form", FORMS)
def test_a_flushed_compressor_takes_no_more_calls(form):
    compressor = FORMS[form]()
    packed = compressor.compress(b"some data")
    packed += compressor.flush()
    if not compressor.header_is_final:
        packed = compressor.final_header + packed[condense.HEADER_SIZE :]
    assert condense.expand(packed) == b"some data"
    # As bz2's: flush() ends the stream once; both raise ValueError after it.
    with pytest.raises(ValueError, match="flush"):
        compressor.flush()
    with pytest.raises(ValueError, match="flush"):
        compressor.compress(b"more")
    with pytest.raises(ValueError, match="flush"):
        compressor.compress(b"")
    assert compressor.bytes_in == len(b"some data")


def test_a_failed_flush_is_not_taken_as_the_end():
    compressor = condense.Compressor(10)
    compressor.compress(b"short")
    # The library's error stays what every later call raises.
    for _ in range(2):
        with pytest.raises(condense.SizeMismatchError):
            compressor.flush()


# Run in a process of its own, whose address space is capped a little above
# what it uses, so that the held stream cannot grow past a few dozen MiB.
RUN_OUT_OF_MEMORY = """
import os, resource, condense
piece = os.urandom(1 << 20)  # 4 KiB back reach no match: it stays 1 MiB condensed
compressor = condense.Compressor()
compressor.compress(piece)
with open("/proc/self/status") as status:
    used = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize"))
resource.setrlimit(resource.RLIMIT_AS, (used + (24 << 20), resource.RLIM_INFINITY))
try:
    for _ in range(300):
        compressor.compress(piece)
    print("taken")
except condense.OutOfMemoryError:
    print("out of memory")
for call in (lambda: compressor.compress(b"x"), compressor.flush):
    try:
        call()
        print("taken")
    except condense.InvalidArgumentError as error:
        print(error)
"""


@pytest.mark.skipif(not os.path.exists("/proc/self/status"), reason="reads /proc/self/status")
def test_a_stream_that_lost_a_piece_is_never_returned():
    run = subprocess.run([sys.executable, "-c", RUN_OUT_OF_MEMORY], capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    # Input was taken whose output could not be held: no later call may
    # return a stream with a hole in it.
    incomplete = "an earlier call failed: the held stream is incomplete"
    assert run.stdout.splitlines() == ["out of memory", incomplete, incomplete]
