"""condense: compress and expand data in the condensed format.

A condensed stream is a 4-byte count of the bytes it expands to (least
significant byte first) followed by the coded bit stream.

    >>> import condense
    >>> packed = condense.compress(b"abracadabra" * 100)
    >>> condense.expand(packed) == b"abracadabra" * 100
    True

Whole buffers: compress(), expand(), expand_into(). Pieces as they arrive:
Compressor and Expander. Files: open(). Errors: Error and its subclasses,
one per library error code. `python -m condense [OPTION...] S|U INPUT OUTPUT`
runs the console tool itself, compiled into the module.

Every writer takes strategy= (one of STRATEGIES: "exact", the default and
always the same bytes, or "fast", "balanced", "best") and threads= (0 to
MAX_THREADS); the bytes are the same for every thread count:

    >>> small = condense.compress(b"abracadabra" * 100, strategy="best", threads=2)
    >>> condense.expand(small) == b"abracadabra" * 100
    True
"""

from ._condense import (
    EXPAND_MARGIN,
    HEADER_SIZE,
    MAX_INPUT_SIZE,
    MAX_THREADS,
    STRATEGIES,
    Compressor,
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
    expand,
    expand_into,
    expanded_size,
)
from ._file import CondenseFile, open  # noqa: A004 (open as in gzip, bz2 and lzma)

__all__ = [
    "EXPAND_MARGIN",
    "HEADER_SIZE",
    "MAX_INPUT_SIZE",
    "MAX_THREADS",
    "STRATEGIES",
    "CondenseFile",
    "Compressor",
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
    "expand",
    "expand_into",
    "expanded_size",
    "open",
]
