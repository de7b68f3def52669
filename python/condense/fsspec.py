"""condense.fsspec: condensed files through fsspec, by name and by extension.

Importing this module registers the compression "condense" with fsspec,
inferred for names ending in ".cnd", so that every fsspec filesystem reads
and writes condensed files:

    import fsspec
    import condense.fsspec

    with fsspec.open("memory://notes.txt.cnd", "wt", compression="infer") as f:
        f.write("to be\\n")
    with fsspec.open("memory://notes.txt.cnd", "rt", compression="condense") as f:
        f.read()

fsspec (up to 2022.11 at least) looks up no entry point for compressions (its
one group, "fsspec.specs", names filesystems), so nothing registers condense
until this module is imported: import it in every process that opens the
files. For Dask's workers, condense.dask.register(client) imports it in each
of them.

fsspec opens the file beneath in binary and hands it to open_condensed() with
mode "r" or "w"; it wraps text itself. Writing puts the header's count in
place at close(): over a file that seeks (a local or memory file) it is
written over the start, and a file that cannot (an object store's upload) is
given the stream whole at close(), held until then as condense.open holds it.
Reading seeks where the file beneath does.

Importing again, or reloading, registers this module's callback once more
without raising. A name or an extension that another package has registered
is left to it: should ".cnd" belong to another compression, "condense" is
still registered, by name only.
"""

import warnings

try:
    import fsspec.compression
    import fsspec.utils
except ImportError as error:  # pragma: no cover (run in a subprocess by the tests)
    raise ImportError(
        "condense.fsspec needs fsspec: install the Debian package python3-fsspec "
        "(or fsspec from the Python package index)"
    ) from error

from . import open as _open

NAME = "condense"
EXTENSION = "cnd"

__all__ = ["EXTENSION", "NAME", "open_condensed", "register"]


def open_condensed(file, mode="rb", **kwargs):
    """The condensed stream in the binary file object `file`, opened for
    reading (mode 'r' or 'rb') or writing ('w', 'wb'): a condense.CondenseFile.
    The keyword arguments are condense.open's (strategy=, threads= when
    writing, max_length= when reading). fsspec calls it as
    `open_condensed(file, mode="r"|"w")` for the compression "condense"."""
    return _open(file, mode, **kwargs)


def _ours(callback):
    # A reload makes a new function: it is ours when it comes from this module.
    return callback is not None and getattr(callback, "__module__", None) == __name__


def register():
    """Registers the compression "condense" with fsspec, and the extension
    ".cnd" for compression="infer" unless another compression holds it.
    Runs at import; calling it again changes nothing. Returns whether ".cnd"
    infers condense."""
    held = fsspec.compression.compr.get(NAME)
    if held is not None and not _ours(held):
        warnings.warn(
            f"fsspec's compression {NAME!r} is registered by {held!r}: left to it",
            RuntimeWarning,
            stacklevel=2,
        )
        return False
    owner = fsspec.utils.compressions.get(EXTENSION)
    extensions = [EXTENSION] if owner in (None, NAME) else []
    # force=True replaces only what this module registered before (a reload's
    # earlier callback, the extension naming "condense"): the checks above
    # leave everything else as it was.
    fsspec.compression.register_compression(NAME, open_condensed, extensions, force=True)
    return bool(extensions)


register()
