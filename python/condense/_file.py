"""condense.open: a condensed file read or written as a binary file object.

Reading expands the stream block by block, so a file of any size streams in
bounded memory. Writing condenses as data arrive; the header's count is known
only at the end, so the file first holds a placeholder count (2**32 - 1, which
makes an unfinished file read as truncated) and close() writes the real one
over it. That needs a file that can seek, unless the size is told up front.
"""

import builtins
import io
import os

from ._condense import Compressor, Error, Expander, StreamIOError

# How much condensed input is read at a time.
_BLOCK = 1 << 16

_MODES = {"r": "rb", "rb": "rb", "w": "wb", "wb": "wb", "x": "xb", "xb": "xb"}


class _ExpandingReader(io.RawIOBase):
    """The expanded bytes of the condensed stream read from `fileobj`."""

    def __init__(self, fileobj, max_length):
        super().__init__()
        self._fileobj = fileobj
        self._expander = Expander(max_length)
        self._pending = memoryview(b"")
        self._error = None

    def readable(self):
        return True

    def readinto(self, buffer):
        with memoryview(buffer) as view, view.cast("B") as target:
            while not self._pending:
                if self._expander.eof:
                    return 0
                self._fill()
            count = min(len(target), len(self._pending))
            target[:count] = self._pending[:count]
            self._pending = self._pending[count:]
            return count

    def _fill(self):
        # An error is raised only once every byte decoded before it has been
        # read: what a cut or damaged file holds is a correct start.
        if self._error is not None:
            raise self._error
        chunk = self._fileobj.read(_BLOCK)
        try:
            out = self._expander.expand(chunk) if chunk else self._expander.flush()
        except Error as error:
            self._error = error
            out = error.output
        self._pending = memoryview(out)


class CondenseFile(io.BufferedIOBase):
    """A condensed file opened for reading ('rb') or writing ('wb', 'xb').

    `file` is a path (str, bytes or os.PathLike) or a binary file object.
    Reading gives the expanded bytes (read, read1, readinto, readline,
    iteration); bytes after the end of the stream are ignored, and a stream
    cut short raises TruncatedError once the bytes before the cut are read.
    max_length bounds the expanded size (OutputLimitError beyond it).

    Writing condenses what is written. Without `size` the file must be
    seekable, since close() writes the count over the start of the stream;
    with `size` the count is written first and the file need not seek, but
    exactly that many bytes must be written (SizeMismatchError otherwise).
    """

    def __init__(self, file, mode="rb", *, size=None, max_length=None):
        super().__init__()
        if mode not in _MODES:
            raise ValueError(f"invalid mode {mode!r}: expected 'rb', 'wb' or 'xb'")
        self._mode = _MODES[mode]
        self._owns_file = isinstance(file, (str, bytes, os.PathLike))
        if self._owns_file:
            self._fileobj = builtins.open(file, self._mode)
        elif hasattr(file, "read" if self._mode == "rb" else "write"):
            self._fileobj = file
        else:
            raise TypeError("file must be a path or a binary file object")
        self.name = getattr(self._fileobj, "name", None)
        try:
            if self._mode == "rb":
                if size is not None:
                    raise ValueError("size is given only for writing")
                self._reader = io.BufferedReader(_ExpandingReader(self._fileobj, max_length))
            else:
                if max_length is not None:
                    raise ValueError("max_length is given only for reading")
                self._start_writing(size)
        except BaseException:
            if self._owns_file:
                self._fileobj.close()
            raise

    def _start_writing(self, size):
        if size is None:
            if not self._fileobj.seekable():
                raise StreamIOError(
                    "writing a condensed file of unknown size needs a seekable file "
                    "(its count is written last): give size=, or write to a regular file"
                )
            self._start = self._fileobj.tell()
        self._compressor = Compressor(size)
        self._fileobj.write(self._compressor.compress(b""))

    @property
    def mode(self):
        """'rb' for reading; 'wb' or 'xb' for writing."""
        return self._mode

    def readable(self):
        """True when open for reading."""
        self._check_open()
        return self._mode == "rb"

    def writable(self):
        """True when open for writing."""
        self._check_open()
        return self._mode != "rb"

    def seekable(self):
        """False: a condensed stream is read and written in order only."""
        return False

    def _check_open(self):
        if self.closed:
            raise ValueError("I/O operation on closed file")

    def _check_reading(self):
        self._check_open()
        if self._mode != "rb":
            raise io.UnsupportedOperation("file not open for reading")

    def read(self, size=-1):
        """Up to size expanded bytes (all the rest when size is negative); b'' at the end."""
        self._check_reading()
        return self._reader.read(size)

    def read1(self, size=-1):
        """Up to size expanded bytes, with at most one read of the condensed file."""
        self._check_reading()
        return self._reader.read1(size)

    def readinto(self, buffer):
        """Fills buffer with expanded bytes; returns how many, 0 at the end."""
        self._check_reading()
        return self._reader.readinto(buffer)

    def readinto1(self, buffer):
        """readinto() with at most one read of the condensed file."""
        self._check_reading()
        return self._reader.readinto1(buffer)

    def readline(self, size=-1):
        """The next line of the expanded bytes, its b'\\n' included."""
        self._check_reading()
        return self._reader.readline(size)

    def peek(self, size=0):
        """Expanded bytes ahead, without moving past them."""
        self._check_reading()
        return self._reader.peek(size)

    def write(self, data):
        """Condenses data (any bytes-like object); returns its length in bytes."""
        self._check_open()
        if self._mode == "rb":
            raise io.UnsupportedOperation("file not open for writing")
        self._fileobj.write(self._compressor.compress(data))
        with memoryview(data) as view:
            return view.nbytes

    def close(self):
        """Ends the stream (when writing, puts its count in place); closes a file opened here."""
        if self.closed:
            return
        try:
            if self._mode != "rb":
                self._finish_writing()
        finally:
            try:
                if self._owns_file:
                    self._fileobj.close()
            finally:
                super().close()

    def _finish_writing(self):
        self._fileobj.write(self._compressor.flush())
        if not self._compressor.header_is_final:
            end = self._fileobj.tell()
            self._fileobj.seek(self._start)
            self._fileobj.write(self._compressor.final_header)
            self._fileobj.seek(end)
        self._fileobj.flush()


def open(file, mode="rb", *, size=None, max_length=None):  # noqa: A001
    """Opens a condensed file for reading ('rb') or writing ('wb', 'xb').

    Returns a CondenseFile; see it for the arguments.
    """
    return CondenseFile(file, mode, size=size, max_length=max_length)
