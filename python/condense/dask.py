"""condense.dask: condensed files on a Dask cluster's workers.

Dask's collections (dask.dataframe.read_csv, dask.bag.read_text,
to_textfiles, to_csv) open their files through fsspec, in the client (to
infer the compression from the names) and in every worker (to read and write
them). fsspec has no entry point through which a worker would find the
compression "condense" by itself, so each process must import
condense.fsspec first. register(client) does so on the client's cluster, for
the workers it has and those that join it later, and in the client's own
process:

    from distributed import Client, LocalCluster
    import condense.dask

    with LocalCluster(n_workers=2, processes=True) as cluster, Client(cluster) as client:
        condense.dask.register(client)
        ...  # dask.dataframe.read_csv("data/*.csv.cnd"), and so on

A worker process without the registration cannot unpickle a task that opens
a condensed file, and distributed (2022.12) then leaves the computation
waiting, the worker's log showing "Compression type condense not
supported". Workers started with the preload condense.fsspec
(LocalCluster(preload=["condense.fsspec"])) have the compression too.

DataFrame.to_csv writes plain text, whatever the names, unless given
compression="infer" or "condense"; read_csv, read_text and to_textfiles
infer it from ".cnd" by default.
"""

try:
    from distributed.diagnostics.plugin import WorkerPlugin
except ImportError as error:  # pragma: no cover (run in a subprocess by the tests)
    raise ImportError(
        "condense.dask needs Dask's distributed scheduler: install the Debian package "
        "python3-distributed (or distributed from the Python package index)"
    ) from error

# The same error, naming fsspec, when only it is missing.
from . import fsspec as _fsspec

__all__ = ["PLUGIN_NAME", "CondenseRegistration", "register"]

# The name the plugin is registered under: registering again replaces it.
PLUGIN_NAME = "condense-fsspec"


class CondenseRegistration(WorkerPlugin):
    """A worker plugin that registers the compression "condense" with fsspec
    in the worker's process when the worker starts, or at once on a running
    worker."""

    name = PLUGIN_NAME

    def setup(self, worker):
        """Imports condense.fsspec in the worker's process (which registers
        the compression), and registers it again should another import have
        replaced the callback since."""
        import condense.fsspec

        condense.fsspec.register()


def register(client):
    """Registers the compression "condense" with fsspec in the client's
    process and, through a CondenseRegistration plugin, in every worker of
    the client's cluster, those running now and those that join later.
    Registering again replaces the plugin, and changes nothing else. Returns
    what client.register_worker_plugin returns: each running worker's
    answer, by address."""
    _fsspec.register()
    return client.register_worker_plugin(CondenseRegistration(), name=PLUGIN_NAME)
