"""condense.open: a condensed file read or written as a binary file object.

Reading expands the stream block by block, so a file of any size streams in
bounded memory. Over a file that seeks, the reader seeks too, as the standard
library's compressed files do: back to the start of the stream and decoding
forward again, so that tarfile and text files' tell()/seek() work.

Writing condenses as data arrive; the header's count is known only at the
end. Over a file that seeks and does not append, the file first holds a
placeholder count (2**32 - 1, which makes an unfinished file read as
truncated) and close() writes the real one over it. Over any other file (a
pipe, a socket, an object store's upload, a file that appends) the stream is
held until close() knows the count, then written in order: the first 16 MiB
in memory, the rest in a temporary file that has no name (see _HeldStream).
Told the size up front, the file writes its count first and streams. A file whose writing fails, or is left by an exception, is
closed unfinished: it reads as truncated, never as a complete stream.

open() also gives text files ('rt', 'wt', 'xt'): an io.TextIOWrapper over the
binary file, as bz2.open and gzip.open give, which leaves the file unfinished
as well when an exception leaves its `with` block.
"""

import builtins
import contextlib
import io
import os
import tempfile

from ._condense import HEADER_SIZE, MAX_INPUT_SIZE, Compressor, Error, Expander, StreamIOError

try:
    import fcntl
except ImportError:  # no file status flags to read where there is no fcntl
    fcntl = None

# How much condensed input is read at a time.
_BLOCK = 1 << 16

# How much of a held stream stays in memory; the rest goes to a temporary file.
_HELD_IN_MEMORY = 16 << 20
# How much of a held stream's temporary file is copied out at a time.
_COPY_BLOCK = 1 << 20

_MODES = {"r": "rb", "rb": "rb", "w": "wb", "wb": "wb", "x": "xb", "xb": "xb"}
# What open() takes beside them: the text modes, each with its binary mode.
_TEXT_MODES = {"rt": "rb", "wt": "wb", "xt": "xb"}

# The count of a stream not yet finished: no stream this short expands to it.
_UNFINISHED = MAX_INPUT_SIZE.to_bytes(HEADER_SIZE, "little")


def _seekable(fileobj):
    try:
        return bool(fileobj.seekable())
    except (AttributeError, OSError, ValueError):
        return False


def _position(fileobj):
    """Where fileobj is, or None when it cannot tell."""
    try:
        return fileobj.tell()
    except (AttributeError, OSError, ValueError):
        return None


def _write_all(fileobj, data):
    """Writes every byte of data: a raw file (a pipe or a socket opened
    unbuffered) may take fewer bytes a call than it is given, and none at all
    (None) when it is non-blocking and full. Of other objects, a write that
    returns None is taken as whole, as file-likes that count nothing do."""
    with memoryview(data) as view, view.cast("B") as rest:
        while True:  # even an empty piece is written, as the file may report an error
            count = fileobj.write(rest)
            if count is None and isinstance(fileobj, io.RawIOBase):
                raise BlockingIOError(0, "the file is non-blocking and took no bytes")
            if count is None or count >= len(rest):
                return
            if count <= 0:
                raise StreamIOError("the file took no bytes of a write")
            rest = rest[count:]


def _appends(fileobj):
    """Whether every write to fileobj lands at its end, wherever it has sought."""
    mode = getattr(fileobj, "mode", None)
    if isinstance(mode, str) and "a" in mode:
        return True
    if fcntl is None:
        return False
    try:
        return bool(fcntl.fcntl(fileobj.fileno(), fcntl.F_GETFL) & os.O_APPEND)
    except (AttributeError, OSError, ValueError):  # no descriptor behind it
        return False


class _ExpandingReader(io.RawIOBase):
    """The expanded bytes of the condensed stream read from `fileobj`.

    When `fileobj` seeks, so does the reader: a position behind it starts the
    stream again (the file back at the stream's start, a new Expander from
    `new_expander`) and decodes forward to it; a position ahead decodes
    forward, past the end stopping at the end, as the standard library's
    compressed files do.
    """

    def __init__(self, fileobj, new_expander):
        super().__init__()
        self._fileobj = fileobj
        self._new_expander = new_expander
        self._expander = new_expander()
        # Where the stream starts in fileobj, when it can be sought back to.
        self._start = _position(fileobj) if _seekable(fileobj) else None
        self._size = None  # the expanded size, once the end has been read
        self._pending = memoryview(b"")
        self._error = None
        self._position = 0
        # The bytes handed out from the reader's position `_kept_from` on,
        # which the buffered reader above may hold: a read of it that meets
        # an error drops the bytes it gathered, so the error carries them.
        self._kept = bytearray()
        self._kept_from = 0

    def mark(self, position):
        """Forgets the bytes before `position`, which the reader has given out."""
        del self._kept[: max(0, position - self._kept_from)]
        self._kept_from = max(self._kept_from, position)

    def readable(self):
        return True

    def seekable(self):
        return self._start is not None

    def tell(self):
        """The expanded bytes handed out so far."""
        return self._position

    def readinto(self, buffer):
        with memoryview(buffer) as view, view.cast("B") as target:
            if not self._next_bytes():
                return 0
            count = min(len(target), len(self._pending))
            target[:count] = self._pending[:count]
            self._kept += self._pending[:count]
            self._pending = self._pending[count:]
            self._position += count
            return count

    def seek(self, offset, whence=io.SEEK_SET):
        if not self.seekable():
            raise io.UnsupportedOperation("the condensed file seeks only when the file it reads does")
        if whence == io.SEEK_SET:
            target = offset
        elif whence == io.SEEK_CUR:
            target = self._position + offset
        elif whence == io.SEEK_END:
            if self._size is None:
                self._skip(None)
            target = self._size + offset
        else:
            raise ValueError(f"invalid whence ({whence}, should be 0, 1 or 2)")
        if target < 0:
            raise ValueError(f"negative seek position {target}")
        if target < self._position:
            self._rewind()
        self._skip(target - self._position)
        return self._position

    def _rewind(self):
        self._fileobj.seek(self._start)
        self._expander = self._new_expander()
        self._pending = memoryview(b"")
        self._error = None
        self._position = 0

    def _skip(self, count):
        """Decodes past `count` bytes (all that remain when None), giving none out."""
        self._kept.clear()
        while count is None or count > 0:
            if not self._next_bytes():
                break
            taken = len(self._pending) if count is None else min(count, len(self._pending))
            self._pending = self._pending[taken:]
            self._position += taken
            if count is not None:
                count -= taken
        self._kept_from = self._position

    def _next_bytes(self):
        """Decodes until bytes are pending; False at the end of the stream."""
        while not self._pending:
            if self._expander.eof:
                self._size = self._position
                return False
            self._fill()
        return True

    def _fill(self):
        # An error is raised only once every byte decoded before it has been
        # handed out, carrying those the reader has not given out: what a cut
        # file holds is a correct start, and a damaged one's bytes are all there.
        if self._error is not None:
            error = type(self._error)(*self._error.args)
            error.output = bytes(self._kept)
            raise error
        chunk = self._fileobj.read(_BLOCK)
        try:
            out = self._expander.expand(chunk) if chunk else self._expander.flush()
        except Error as error:
            self._error = error
            out = error.output
        self._pending = memoryview(out)


class _HeldStream:
    """A condensed stream held until its count is known, for a file that
    cannot take the count over the stream's start: the first _HELD_IN_MEMORY
    bytes in memory, the rest in a temporary file (in TMPDIR, else the
    system's temporary folder) that is removed as it is made, or on Windows
    as it is closed, so that no way out of the process leaves it behind."""

    def __init__(self):
        self._memory = bytearray()
        self._spill = None

    def write(self, data):
        if self._spill is None:
            if len(self._memory) + len(data) <= _HELD_IN_MEMORY:
                self._memory += data
                return
            try:
                self._spill = tempfile.TemporaryFile(prefix="condense-")
            except OSError as error:
                raise StreamIOError(
                    f"the condensed stream is held until its count is known, and has "
                    f"outgrown memory ({_HELD_IN_MEMORY >> 20} MiB), but no temporary "
                    f"file could be made in {tempfile.gettempdir()}: {error.strerror}"
                ) from error
        self._spill.write(data)

    def write_out(self, fileobj, header):
        """Writes the whole stream to fileobj, `header` (when not None) over its count."""
        if header is not None:
            self._memory[: len(header)] = header
        _write_all(fileobj, self._memory)
        if self._spill is not None:
            self._spill.seek(0)
            block = bytearray(_COPY_BLOCK)
            while True:
                count = self._spill.readinto(block)
                if not count:
                    break
                _write_all(fileobj, memoryview(block)[:count])

    def close(self):
        self._memory = bytearray()
        if self._spill is not None:
            self._spill.close()
            self._spill = None


class CondenseFile(io.BufferedIOBase):
    """A condensed file opened for reading ('rb') or writing ('wb', 'xb').

    `file` is a path (str, bytes or os.PathLike) or a binary file object.
    Reading gives the expanded bytes (read, read1, readinto, readline,
    iteration); bytes after the end of the stream are ignored, and a stream
    cut short raises TruncatedError once the bytes before the cut are read,
    one that expands past its count (a damaged one) DamagedError once every
    byte it expands to is read.
    max_length bounds the expanded size (OutputLimitError beyond it). tell()
    gives the position in the expanded bytes, read or written. When reading
    a file that seeks, seek() moves in the expanded bytes as the standard
    library's compressed files do: a position behind starts the stream again
    and decodes forward to it (slow), one past the end stops at the end.

    Writing condenses what is written, with the strategy and threads of
    compress() ('exact' and 1 when not given). Without `size`, on a file that
    seeks and does not append, the stream goes to the file as it is made and
    close() writes the count over its start (StreamIOError from close() should
    the count not land there); on any other file (a pipe, a socket, an upload,
    a file open for appending) the stream is held until close(), the first
    16 MiB in memory and the rest in a temporary file with no name, and then
    written in order. With `size` the count is written
    first and the stream goes to the file as it is made, but exactly that many
    bytes must be written (SizeMismatchError otherwise).

    Every argument is checked before a file is opened, created or truncated.
    An exception that leaves a `with` block, or a write that failed, leaves
    the file unfinished: its stream reads as truncated (the placeholder count
    stays, or is put back over the count told when the file can seek; a held
    stream is dropped, and nothing is written), and the exception is the one
    that propagates; close() after a failed write raises StreamIOError. Only
    when the size was told and the file cannot seek does a stream whose every
    byte was written before the exception read as complete.
    """

    # What close() needs on an object whose __init__ failed early.
    _mode = "rb"
    _owns_file = False
    _broken = False
    _start = None
    _held = None

    def __init__(
        self, file, mode="rb", *, size=None, max_length=None, strategy=None, threads=None
    ):
        super().__init__()
        if not isinstance(mode, str):
            raise TypeError(f"mode must be a str, not {type(mode).__name__}")
        if mode not in _MODES:
            hint = " (condense.open takes the text modes)" if mode in _TEXT_MODES else ""
            raise ValueError(f"invalid mode {mode!r}: expected 'rb', 'wb' or 'xb'{hint}")
        reading = _MODES[mode] == "rb"
        owns_file = isinstance(file, (str, bytes, os.PathLike))
        if not owns_file and not hasattr(file, "read" if reading else "write"):
            raise TypeError("file must be a path or a binary file object")
        if reading:
            for name, value in (("size", size), ("strategy", strategy), ("threads", threads)):
                if value is not None:
                    raise ValueError(f"{name} is given only for writing")
            Expander(max_length)  # checks max_length before anything is opened
        else:
            if max_length is not None:
                raise ValueError("max_length is given only for reading")
            options = {
                "strategy": "exact" if strategy is None else strategy,
                "threads": 1 if threads is None else threads,
            }
            # Told no size, the stream goes to the file as it is made, under
            # a placeholder count that close() puts right (a Compressor() told
            # no size would hold the whole stream until then).
            if size is None:
                compressor = Compressor.open_ended(**options)
            else:
                compressor = Compressor(size, **options)
        self._mode = _MODES[mode]
        self._fileobj = builtins.open(file, self._mode) if owns_file else file
        self._owns_file = owns_file
        self.name = getattr(self._fileobj, "name", None)
        try:
            if reading:
                self._raw = _ExpandingReader(self._fileobj, lambda: Expander(max_length))
                self._reader = io.BufferedReader(self._raw)
            else:
                self._compressor = compressor
                self._size_told = size is not None
                self._start_writing()
        except BaseException:
            self._release()
            raise

    def _start_writing(self):
        # Where the count is, when it can be written over; a stream of unknown
        # size whose count cannot be is held until close().
        can_rewrite = _seekable(self._fileobj) and not _appends(self._fileobj)
        self._start = self._fileobj.tell() if can_rewrite else None
        if self._start is None and not self._size_told:
            self._held = _HeldStream()
        self._emit(self._compressor.compress(b""))

    def _emit(self, condensed):
        if self._held is not None:
            self._held.write(condensed)
        else:
            _write_all(self._fileobj, condensed)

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
        """True when reading a file that seeks (seek() decodes to the position); False otherwise."""
        self._check_open()
        return self._mode == "rb" and self._raw.seekable()

    def seek(self, offset, whence=io.SEEK_SET):
        """Moves to a position in the expanded bytes, when reading a file that seeks.

        A position behind starts the stream again and decodes forward to it;
        one past the end stops at the end. Returns the new position.
        """
        self._check_reading()
        if not self._raw.seekable():
            raise io.UnsupportedOperation("the condensed file seeks only when the file it reads does")
        return self._reader.seek(offset, whence)

    def tell(self):
        """The position in the expanded bytes: how many were read, or written, so far."""
        self._check_open()
        if self._mode == "rb":
            return self._reader.tell()
        return self._compressor.bytes_in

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
        self._raw.mark(self._reader.tell())
        return self._reader.read(size)

    def read1(self, size=-1):
        """Up to size expanded bytes, with at most one read of the condensed file."""
        self._check_reading()
        self._raw.mark(self._reader.tell())
        return self._reader.read1(size)

    def readinto(self, buffer):
        """Fills buffer with expanded bytes; returns how many, 0 at the end."""
        self._check_reading()
        self._raw.mark(self._reader.tell())
        return self._reader.readinto(buffer)

    def readinto1(self, buffer):
        """readinto() with at most one read of the condensed file."""
        self._check_reading()
        self._raw.mark(self._reader.tell())
        return self._reader.readinto1(buffer)

    def readline(self, size=-1):
        """The next line of the expanded bytes, its b'\\n' included."""
        self._check_reading()
        self._raw.mark(self._reader.tell())
        return self._reader.readline(size)

    def peek(self, size=0):
        """Expanded bytes ahead, without moving past them."""
        self._check_reading()
        self._raw.mark(self._reader.tell())
        return self._reader.peek(size)

    def write(self, data):
        """Condenses data (any bytes-like object); returns its length in bytes."""
        self._check_open()
        if self._mode == "rb":
            raise io.UnsupportedOperation("file not open for writing")
        if self._broken:
            raise StreamIOError("the condensed file is unfinished: an earlier write failed")
        with memoryview(data) as view:
            if not view.c_contiguous:
                raise ValueError("the buffer must be C-contiguous")
            try:
                self._emit(self._compressor.compress(view))
            except BaseException:
                # What the Compressor took may not have reached the file: the
                # stream can no longer be finished.
                self._broken = True
                raise
            return view.nbytes

    def close(self):
        """Ends the stream (when writing, puts its count in place); closes a file opened here.

        After a failed write the file is closed unfinished and StreamIOError
        is raised.
        """
        if self.closed:
            return
        try:
            if self._mode != "rb":
                if self._broken:
                    self._abandon()
                    raise StreamIOError("the condensed file is left unfinished: a write failed")
                self._finish_writing()
        finally:
            self._release()

    def __exit__(self, exc_type, exc, traceback):
        # An exception in the block leaves the file unfinished, and is the one
        # that propagates: nothing here may raise in its place.
        if exc_type is None or self._mode == "rb" or self.closed:
            self.close()
            return
        with contextlib.suppress(Exception):
            self._abandon()
        with contextlib.suppress(Exception):
            self._release()

    def _release(self):
        """Drops a held stream, closes a file opened here, then this object."""
        try:
            if self._held is not None:
                self._held.close()
            if self._owns_file:
                self._fileobj.close()
        finally:
            super().close()

    def _finish_writing(self):
        tail = self._compressor.flush()
        final = None if self._compressor.header_is_final else self._compressor.final_header
        if self._held is not None:
            self._held.write(tail)
            self._held.write_out(self._fileobj, final)
            self._fileobj.flush()
            return
        _write_all(self._fileobj, tail)
        if final is not None:
            end = self._fileobj.tell()
            self._put_count(final)
            self._fileobj.seek(end)
        self._fileobj.flush()

    def _abandon(self):
        """Leaves the stream unfinished: the placeholder count in place of the
        real one, or nothing at all written of a held stream."""
        self._broken = True
        if self._held is not None:
            self._held.close()
            return
        if self._size_told and self._start is not None:
            end = self._fileobj.tell()
            self._put_count(_UNFINISHED)
            self._fileobj.seek(end)
        self._fileobj.flush()

    def _put_count(self, header):
        """Writes header over the count at the start of the stream, and checks it landed there."""
        self._fileobj.seek(self._start)
        _write_all(self._fileobj, header)
        self._fileobj.flush()
        if self._fileobj.tell() != self._start + len(header):
            raise StreamIOError(
                "the count was not written over the start of the condensed stream "
                "(a file that writes elsewhere than it seeks, such as one open for "
                "appending): the file is unfinished"
            )


class _TextFile(io.TextIOWrapper):
    """The text file open() gives: a CondenseFile that an exception leaving the
    `with` block leaves unfinished, as it leaves the binary file, where a plain
    TextIOWrapper would close it, and so finish its stream."""

    def __exit__(self, exc_type, exc, traceback):
        if exc_type is None:
            self.close()
            return
        # The text not yet handed to the binary file is dropped with the rest
        # of the stream; once the binary file is closed, so is this one.
        self.buffer.__exit__(exc_type, exc, traceback)


def _check_text_arguments(mode, encoding, errors, newline):
    """The checks of bz2.open, made before anything is opened: text modes take
    encoding, errors and newline, binary modes none of them; and the text
    arguments are those io.TextIOWrapper takes, which it checks itself here,
    over no file."""
    if not isinstance(mode, str):
        raise TypeError(f"mode must be a str, not {type(mode).__name__}")
    if "t" in mode:
        if mode not in _TEXT_MODES:
            raise ValueError(f"invalid mode {mode!r}: expected 'rt', 'wt' or 'xt'")
        io.TextIOWrapper(io.BytesIO(), encoding, errors, newline)
        return
    for name, value in (("encoding", encoding), ("errors", errors), ("newline", newline)):
        if value is not None:
            raise ValueError(f"argument '{name}' not supported in binary mode")


def open(  # noqa: A001
    file,
    mode="rb",
    *,
    size=None,
    max_length=None,
    strategy=None,
    threads=None,
    encoding=None,
    errors=None,
    newline=None,
):
    """Opens a condensed file for reading ('rb') or writing ('wb', 'xb'), or as text.

    In a binary mode ('r', 'rb', 'w', 'wb', 'x', 'xb') returns a CondenseFile;
    see it for the arguments. In a text mode ('rt', 'wt', 'xt') returns an
    io.TextIOWrapper over that CondenseFile, with encoding, errors and newline
    as io.TextIOWrapper takes them; a binary mode takes none of them
    (ValueError). Every argument is checked before a file is opened, created
    or truncated.
    """
    if isinstance(mode, str) and "t" in mode and hasattr(io, "text_encoding"):
        # The locale's encoding when none is given, with the EncodingWarning
        # of -X warn_default_encoding pointing at the caller, as bz2.open does.
        encoding = io.text_encoding(encoding)
    _check_text_arguments(mode, encoding, errors, newline)
    text = mode in _TEXT_MODES
    binary = CondenseFile(
        file,
        _TEXT_MODES[mode] if text else mode,
        size=size,
        max_length=max_length,
        strategy=strategy,
        threads=threads,
    )
    if not text:
        return binary
    try:
        return _TextFile(binary, encoding, errors, newline)
    except BaseException as error:
        binary.__exit__(type(error), error, error.__traceback__)
        raise
