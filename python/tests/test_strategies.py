"""strategy= and threads=: the library's modes from compress(), Compressor and
open(), the same bytes for every thread count and however the input is cut,
and wrong values refused before anything is made or touched."""

import io
import random
import subprocess
import threading
import time

import pytest

import condense
from test_file import Unseekable  # the write-only stream that cannot seek

# The chunked strategies cut their input into chunks of CHUNK_SIZE bytes;
# this is two and a half of them, however large they are.
SIZE = condense.CHUNK_SIZE * 5 // 2


@pytest.fixture(scope="module")
def data(sample):
    return (sample * (SIZE // len(sample) + 1))[:SIZE]


@pytest.fixture(scope="module")
def whole(data):
    """Each strategy's bytes in one thread."""
    return {name: condense.compress(data, strategy=name) for name in condense.STRATEGIES}


@pytest.mark.parametrize("strategy", condense.STRATEGIES)
def test_every_thread_count_gives_the_bytes_of_one(data, whole, strategy):
    packed = whole[strategy]
    assert condense.expand(packed) == data
    # 0 (one per processor) only where the memory per thread is small.
    for threads in (2, 3, 8) if strategy == "best" else (0, 2, 3, 8):
        assert condense.compress(data, strategy=strategy, threads=threads) == packed, threads


def test_exact_is_the_default_and_the_others_differ(data, whole):
    assert whole["exact"] == condense.compress(data)
    assert condense.compress(data, strategy="exact", threads=condense.MAX_THREADS) == whole["exact"]
    # Each name reaches a mode of its own: no two strategies write the same bytes.
    assert len(set(whole.values())) == len(condense.STRATEGIES)
    assert len(whole["best"]) < len(whole["exact"])


@pytest.mark.parametrize(
    "strategy, option", [("fast", "--fast"), ("balanced", "--balanced"), ("best", "--best")]
)
def test_each_strategy_writes_what_the_tool_writes_with_its_option(
    data, whole, strategy, option, tool, tmp_path
):
    (tmp_path / "in").write_bytes(data)
    subprocess.run([str(tool), option, "S", "in", "out"], cwd=tmp_path, check=True,
                   capture_output=True)
    assert (tmp_path / "out").read_bytes() == whole[strategy]


def compress_in_pieces(compressor, data, seed):
    """What `compressor` gives for data cut in random pieces, then flush()."""
    rng, parts, at = random.Random(seed), [], 0
    while at < len(data):
        step = rng.choice([1, 1000, 70000, 300000])
        parts.append(compressor.compress(data[at : at + step]))
        at += step
    parts.append(compressor.flush())
    return b"".join(parts)


@pytest.mark.parametrize("strategy", ["fast", "balanced", "best"])
def test_pieces_through_a_compressor_equal_the_whole_call(data, whole, strategy):
    told = condense.Compressor(len(data), strategy=strategy, threads=3)
    assert compress_in_pieces(told, data, 1) == whole[strategy]

    # Open-ended: a first count that is wrong, then put right.
    unknown = condense.Compressor.open_ended(strategy=strategy, threads=2)
    packed = compress_in_pieces(unknown, data, 2)
    assert not unknown.header_is_final
    assert unknown.final_header + packed[condense.HEADER_SIZE :] == whole[strategy]

    right = condense.Compressor.open_ended(len(data), strategy=strategy, threads=4)
    assert compress_in_pieces(right, data, 3) == whole[strategy] and right.header_is_final


@pytest.mark.parametrize("strategy", condense.STRATEGIES)
def test_files_written_in_each_strategy_read_back(data, whole, strategy, tmp_path):
    path = tmp_path / "file.cnd"
    with condense.open(path, "wb", strategy=strategy, threads=4) as packed:
        for at in range(0, len(data), 100_000):
            packed.write(data[at : at + 100_000])
    assert path.read_bytes() == whole[strategy]
    with condense.open(path) as packed:
        assert packed.read() == data
    # With the size told up front, into a stream that cannot seek.
    target = Unseekable()
    with condense.open(target, "wb", size=len(data), strategy=strategy, threads=2) as packed:
        packed.write(data)
    assert bytes(target.data) == whole[strategy]


# Each wrong value with the error it raises, tried on every call that takes it.
REFUSED = [
    ({"strategy": "slow"}, ValueError, "invalid strategy 'slow'"),
    ({"strategy": "Fast"}, ValueError, "invalid strategy"),
    ({"strategy": ""}, ValueError, "invalid strategy"),
    ({"strategy": b"fast"}, TypeError, "strategy must be a str"),
    ({"strategy": 1}, TypeError, "strategy must be a str"),
    ({"threads": 65}, ValueError, "from 0 to 64"),
    ({"threads": 2**70}, ValueError, "from 0 to 64"),
    ({"threads": -1}, ValueError, "negative"),
    ({"threads": 2.0}, TypeError, "threads must be an int"),
    ({"threads": "2"}, TypeError, "threads must be an int"),
    ({"threads": True}, TypeError, "threads must be an int"),
    ({"strategy": "exact", "threads": 65}, ValueError, "from 0 to 64"),
]

CALLS = {
    "compress": lambda arguments: condense.compress(b"data", **arguments),
    "Compressor": lambda arguments: condense.Compressor(4, **arguments),
    "open-ended Compressor": lambda arguments: condense.Compressor(**arguments),
    "open_ended": lambda arguments: condense.Compressor.open_ended(4, **arguments),
}


@pytest.mark.parametrize("call", CALLS)
@pytest.mark.parametrize("arguments, error, message", REFUSED)
def test_wrong_values_are_refused(call, arguments, error, message):
    with pytest.raises(error, match=message):
        CALLS[call](arguments)


@pytest.mark.parametrize("arguments, error, message", REFUSED)
def test_open_refuses_them_before_touching_the_file(arguments, error, message, tmp_path):
    kept = tmp_path / "kept.cnd"
    kept.write_bytes(b"old contents")
    for mode, path in (("wb", kept), ("wb", tmp_path / "new.cnd"), ("xb", tmp_path / "new.cnd")):
        with pytest.raises(error, match=message):
            condense.open(path, mode, **arguments)
    assert kept.read_bytes() == b"old contents"
    assert not (tmp_path / "new.cnd").exists()


def test_strategy_and_threads_are_for_writing_and_named():
    packed = io.BytesIO(condense.compress(b"data"))
    for arguments in ({"strategy": "best"}, {"threads": 2}):
        with pytest.raises(ValueError, match="only for writing"):
            condense.open(packed, "rb", **arguments)
    # Keyword arguments only: a second positional argument of compress() is
    # not taken for a strategy.
    with pytest.raises(TypeError):
        condense.compress(b"data", "fast")
    with pytest.raises(TypeError):
        condense.Compressor(4, "fast")


@pytest.mark.parametrize("call", ["compress", "Compressor.compress"])
def test_the_gil_is_released_while_condensing(call, sample):
    # One call of some tenths of a second in a thread; the main thread counts
    # its own turns meanwhile. Holding the GIL through the call would leave it
    # none strictly inside the call.
    data = sample * 6
    window = []

    def work():
        compressor = condense.Compressor(len(data), strategy="best")
        start = time.perf_counter()
        if call == "compress":
            condense.compress(data, strategy="best")
        else:
            compressor.compress(data)
        window.extend([start, time.perf_counter()])

    worker = threading.Thread(target=work)
    turns = []
    worker.start()
    while worker.is_alive():
        turns.append(time.perf_counter())
    worker.join()
    start, end = window
    margin = 0.02  # the interpreter's switch interval is 5 ms
    assert end - start > 4 * margin, "the call was too short to tell"
    assert any(start + margin < turn < end - margin for turn in turns)
