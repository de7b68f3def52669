"""condense: compress and expand data in the condensed format.

A condensed stream is a 4-byte count of the bytes it expands to (least
significant byte first) followed by the coded bit stream.

    >>> import condense
    >>> packed = condense.compress(b"abracadabra" * 100)
    >>> condense.expand(packed) == b"abracadabra" * 100
    True

Whole buffers: compress(), expand(), expand_into(). Pieces as they arrive:
Compressor and Expander. Files: open(), binary or text. Errors: Error and
its subclasses, one per library error code. `python -m condense [OPTION...]
S|U INPUT OUTPUT` runs the console tool itself, compiled into the module.
Submodules, imported on their own, serve the data stack: condense.fsspec
(the compression "condense" for fsspec and what opens files through it),
condense.dask (its registration on a Dask cluster's workers) and
condense.numcodecs (the codec "condense" for Zarr's chunks).

The names of the standard library's compression modules (bz2, lzma, zlib)
are here too, so that code written for them runs with condense: decompress()
and Decompressor (whose decompress(data, max_length) caps one call's output;
the total limit is output_limit), Compressor's compress() and flush()
(told no size, a Compressor holds the condensed stream and flush() returns
it whole, its count first; Compressor.open_ended() streams under a
placeholder count), open() with text modes and tell(), and errors that are
also the standard ones (TruncatedError an EOFError, StreamIOError an
OSError, InvalidArgumentError a ValueError, OutOfMemoryError a MemoryError):

    >>> compressor = condense.Compressor()
    >>> compressor.compress(b"abracadabra" * 100), compressor.flush() == packed
    (b'', True)

    >>> decompressor = condense.Decompressor()
    >>> first = decompressor.decompress(packed, max_length=10)
    >>> first, decompressor.needs_input, decompressor.eof
    (b'abracadabr', False, False)
    >>> len(first + decompressor.decompress(b"")), decompressor.eof
    (1100, True)

Every writer takes strategy= (one of STRATEGIES: "exact", the default and
always the same bytes, or "fast", "balanced", "best") and threads= (0 to
MAX_THREADS); the bytes are the same for every thread count. The strategies
other than "exact" cut their input into chunks of CHUNK_SIZE bytes:

    >>> small = condense.compress(b"abracadabra" * 100, strategy="best", threads=2)
    >>> condense.expand(small) == b"abracadabra" * 100
    True
"""

from ._condense import (
    CHUNK_SIZE,
    EXPAND_MARGIN,
    HEADER_SIZE,
    MAX_INPUT_SIZE,
    MAX_THREADS,
    STRATEGIES,
    Compressor,
    DamagedError,
    Decompressor,
    Error,
    Expander,
    InputTooLargeError,
    InvalidArgumentError,
    OutOfMemoryError,
    OutputLimitError,
    OutputTooSmallError,
    SizeMismatchError,
    StreamIOError,
    TruncatedError,
    __version__,
    compress,
    compress_bound,
    decompress,
    expand,
    expand_into,
    expanded_size,
)
from ._file import CondenseFile, open  # noqa: A004 (open as in gzip, bz2 and lzma)

__all__ = [
    "CHUNK_SIZE",
    "EXPAND_MARGIN",
    "HEADER_SIZE",
    "MAX_INPUT_SIZE",
    "MAX_THREADS",
    "STRATEGIES",
    "CondenseFile",
    "Compressor",
    "DamagedError",
    "Decompressor",
    "Error",
    "Expander",
    "InputTooLargeError",
    "InvalidArgumentError",
    "OutOfMemoryError",
    "OutputLimitError",
    "OutputTooSmallError",
    "SizeMismatchError",
    "StreamIOError",
    "TruncatedError",
    "__version__",
    "compress",
    "compress_bound",
    "decompress",
    "expand",
    "expand_into",
    "expanded_size",
    "open",
]
