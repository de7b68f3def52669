"""condense.dask: condensed CSV and text files read and written by Dask's
collections on a cluster of worker processes.

One LocalCluster of two worker processes serves the whole module. Its
workers are spawned, so they start without the client's imports: the
compression "condense" reaches them only through condense.dask.register.
"""

import os
import subprocess
import sys
import time

import pytest

import condense
from conftest import require

require("fsspec", "python3-fsspec")
require("dask", "python3-dask")
dd = require("dask.dataframe", "python3-dask (with python3-pandas)")
db = require("dask.bag", "python3-dask")
distributed = require("distributed", "python3-distributed")
pd = require("pandas", "python3-pandas")

import cloudpickle  # noqa: E402 (distributed's own)

import condense.dask  # noqa: E402 (after the checks that its libraries are there)

# The functions sent to the workers travel by value: by reference, a worker
# would import this module, whose import of condense.dask registers the
# compression there and hides whether register() did.
cloudpickle.register_pickle_by_value(sys.modules[__name__])

FILES = 6
ROWS = 2000
# A worker that lacks the compression cannot unpickle the task that opens a
# file, and distributed then waits on it rather than failing: every
# computation here is bounded.
TIMEOUT = 60


def computed(client, work):
    """What `work` (a collection, or a list of delayed) computes to on the
    cluster, within TIMEOUT seconds."""
    futures = client.compute(work)
    distributed.wait(futures, timeout=TIMEOUT)
    return client.gather(futures)


def has_condense():
    """In a worker: whether fsspec knows the compression "condense"."""
    import fsspec.compression

    return "condense" in fsspec.compression.compr


def module_file():
    import condense as imported

    return imported.__file__


@pytest.fixture(scope="module")
def cluster():
    started = time.monotonic()
    with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1,
                                  dashboard_address=":0") as cluster, \
            distributed.Client(cluster) as client:
        client.wait_for_workers(2)
        before = client.run(has_condense)
        condense.dask.register(client)
        print(f"\ncluster of 2 worker processes up and registered in "
              f"{time.monotonic() - started:.2f} s")
        yield cluster, client, before


@pytest.fixture(scope="module")
def tables(tmp_path_factory, tool):
    """Six CSV files, each condensed by the console tool beside its plain
    form (folders plain/ and packed/, the latter holding NAME.csv.cnd)."""
    root = tmp_path_factory.mktemp("tables")
    (root / "plain").mkdir()
    (root / "packed").mkdir()
    for number in range(FILES):
        frame = pd.DataFrame({
            "key": [f"k{(number * 7 + row) % 13}" for row in range(ROWS)],
            "value": [number * ROWS + row for row in range(ROWS)],
            "text": [f"row {row}, file {number}" for row in range(ROWS)],
        })
        plain = root / "plain" / f"table-{number}.csv"
        frame.to_csv(plain, index=False)
        subprocess.run([tool, "S", plain, root / "packed" / f"table-{number}.csv.cnd"], check=True)
    return root


def test_register_reaches_every_worker_process(cluster):
    _, client, before = cluster
    pids = client.run(os.getpid)
    assert len(set(pids.values())) == 2 and os.getpid() not in pids.values()
    assert list(before.values()) == [False, False]  # spawned without the client's imports
    assert list(client.run(has_condense).values()) == [True, True]
    assert set(client.run(module_file).values()) == {condense.__file__}


def test_read_csv_on_the_workers(cluster, tables):
    _, client, _ = cluster
    frame = dd.read_csv(str(tables / "packed" / "*.csv.cnd"), blocksize=None)
    assert frame.npartitions == FILES
    sums = computed(client, frame.groupby("key").value.sum()).sort_index()
    plain = dd.read_csv(str(tables / "plain" / "*.csv"), blocksize=None)
    expected = computed(client, plain.groupby("key").value.sum()).sort_index()
    assert sums.to_dict() == expected.to_dict()
    assert sums.sum() == sum(range(FILES * ROWS))
    # Each partition's file was read in a worker's process, not this one.
    readers = computed(client, frame.map_partitions(lambda part: pd.Series([os.getpid()]),
                                                    meta=(None, "i8")))
    assert set(readers) <= set(client.run(os.getpid).values())


def test_read_text_on_the_workers(cluster, tables):
    _, client, _ = cluster
    lines = db.read_text(str(tables / "packed" / "*.csv.cnd"))
    assert lines.npartitions == FILES
    assert computed(client, lines.count()) == FILES * (ROWS + 1)
    plain = db.read_text(str(tables / "plain" / "*.csv"))
    assert sorted(computed(client, lines)) == sorted(computed(client, plain))
    readers = computed(client, lines.map_partitions(lambda part: [os.getpid()]))
    assert set(readers) <= set(client.run(os.getpid).values())


def test_to_textfiles_on_the_workers(cluster, tmp_path):
    _, client, _ = cluster
    lines = [f"line {n}: to be or not to be" for n in range(3000)]
    bag = db.from_sequence(lines, npartitions=3)
    computed(client, bag.to_textfiles(str(tmp_path / "*.txt.cnd"), last_endline=True,
                                      compute=False))
    names = sorted(tmp_path.iterdir())
    assert [name.name for name in names] == ["0.txt.cnd", "1.txt.cnd", "2.txt.cnd"]
    back = []
    for name in names:
        with condense.open(name, "rt") as f:
            back += f.readlines()
    assert back == [line + "\n" for line in lines]


@pytest.mark.parametrize("compression", ["infer", "condense"])
def test_to_csv_on_the_workers(cluster, tables, tmp_path, compression):
    _, client, _ = cluster
    frame = dd.read_csv(str(tables / "plain" / "*.csv"), blocksize=None)
    computed(client, frame.to_csv(str(tmp_path / "part-*.csv.cnd"), index=False,
                                  compression=compression, compute=False))
    names = sorted(tmp_path.iterdir())
    assert len(names) == FILES
    back = pd.concat([pd.read_csv(condense.open(name, "rt")) for name in names],
                     ignore_index=True)
    pd.testing.assert_frame_equal(back, computed(client, frame).reset_index(drop=True))


def test_a_worker_that_joins_later_is_registered(cluster):
    local, client, _ = cluster
    local.scale(3)
    client.wait_for_workers(3)
    try:
        assert list(client.run(has_condense).values()) == [True, True, True]
    finally:
        local.scale(2)


def test_preload_registers_without_the_plugin(tables):
    # A cluster of its own, its worker told to import condense.fsspec at start.
    with distributed.LocalCluster(n_workers=1, processes=True, threads_per_worker=1,
                                  dashboard_address=":0", preload=["condense.fsspec"]) as local, \
            distributed.Client(local, set_as_default=False) as client:
        assert list(client.run(has_condense).values()) == [True]
        lines = db.read_text(str(tables / "packed" / "*.csv.cnd"))
        assert computed(client, lines.count()) == FILES * (ROWS + 1)
