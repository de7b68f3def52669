"""condense.numcodecs: the numcodecs codec "condense", for Zarr's chunks.

    import zarr
    from condense.numcodecs import Condense

    z = zarr.open("/tmp/data.zarr", mode="w", shape=(1000, 1000), chunks=(100, 1000),
                  dtype="f8", compressor=Condense(strategy="balanced"))

Each chunk is one condensed stream, its count of bytes first. The codec's
configuration is {"id": "condense", "strategy": ..., "threads": ...}, with
condense.compress's keyword names; reading needs neither (every strategy
writes the same format). The package declares the codec under numcodecs'
entry point group "numcodecs.codecs", so numcodecs.get_codec({"id":
"condense"}) finds it, and Zarr opens an array whose chunks it condensed,
without anyone importing condense first; importing this module registers
it too.
"""

try:
    from numcodecs.abc import Codec
    from numcodecs.compat import ensure_contiguous_ndarray
    from numcodecs.registry import register_codec
except ImportError as error:  # pragma: no cover (run in a subprocess by the tests)
    raise ImportError(
        "condense.numcodecs needs numcodecs: install the Debian package python3-numcodecs "
        "(or numcodecs from the Python package index)"
    ) from error

from . import MAX_THREADS, STRATEGIES, compress, expand, expand_into, expanded_size

__all__ = ["Condense"]


class Condense(Codec):
    """The condensed format as a numcodecs codec.

    strategy is one of condense.STRATEGIES ("exact", the default, always
    gives the same bytes); threads (0 to condense.MAX_THREADS, 0 for one per
    usable processor) search for matches in all strategies but "exact". Both
    are checked here (ValueError, TypeError), so that a bad configuration
    fails when it is read, not at the first chunk written.
    """

    codec_id = "condense"

    def __init__(self, strategy="exact", threads=1):
        if strategy not in STRATEGIES:
            raise ValueError(f"strategy must be one of {', '.join(STRATEGIES)}, not {strategy!r}")
        if not isinstance(threads, int) or isinstance(threads, bool):
            raise TypeError(f"threads must be an int, not {type(threads).__name__}")
        if not 0 <= threads <= MAX_THREADS:
            raise ValueError(f"threads must be 0 to {MAX_THREADS}, not {threads}")
        self.strategy = strategy
        self.threads = threads

    def encode(self, buf):
        """The bytes of `buf` (any contiguous array or buffer) condensed."""
        data = ensure_contiguous_ndarray(buf)
        return compress(data, strategy=self.strategy, threads=self.threads)

    def decode(self, buf, out=None):
        """The condensed stream `buf` expanded: as bytes, or into `out`, a
        writable contiguous array or buffer of exactly the expanded size,
        which is returned (ValueError for another size, before anything is
        written). A stream cut short or damaged raises condense's error."""
        data = ensure_contiguous_ndarray(buf)
        if out is None:
            return expand(data)
        target = ensure_contiguous_ndarray(out).view("u1")
        size = expanded_size(data)
        if target.nbytes != size:
            raise ValueError(f"out holds {target.nbytes} bytes, the stream expands to {size}")
        expand_into(data, target)
        return out


# Registered at import too, so that numcodecs.get_codec finds the codec
# wherever this module is imported, even from a tree without the package's
# metadata (and its entry point).
register_codec(Condense)
