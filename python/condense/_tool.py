"""The console tool in Python: `python -m condense [OPTION...] S|U INPUT OUTPUT`.

It prints what the tool prints and exits as it does: 0 for a completed
pass, 1 for every failure. A wrong command line, an input that cannot be
opened or an output that cannot be created is named on standard error; the
console text of a run goes to standard output, or to standard error when
the output is standard output itself. Unlike the tool,
an interrupted run leaves its partial output in place, and closed standard
descriptors are not reopened first.
"""

import os
import stat
import sys

from ._command_line import read_command_line
from ._console import Console, write_all
from ._condense import (
    MAX_INPUT_SIZE,
    Compressor,
    Expander,
    InputTooLargeError,
    TruncatedError,
)
from ._error_line import report_cannot

_BLOCK = 1 << 16

UNABLE_TO_WRITE = "Unable to write"
UNABLE_TO_READ = "Unable to read"
SAME_FILE = "Input and output are the same file"
TOO_LARGE = "Input is too large"
IS_DIRECTORY = "Input is a directory"
IS_DEVICE = "Input is a terminal or device, not a file"
PIPE_TO_PIPE = "Input size is unknown and output cannot seek: condense a pipe only into a file"
CHANGED_SIZE = "Input changed size while it was read"
TRUNCATED = "Compressed data is truncated"


class _Failure(Exception):
    """A run that ends with a message on the console and status 1."""


def _read_block(fd):
    """The next block of input: fewer bytes than a block only at its end."""
    parts, size = [], 0
    while size < _BLOCK:
        part = os.read(fd, _BLOCK - size)
        if not part:
            break
        parts.append(part)
        size += len(part)
    return b"".join(parts)


def _seekable(fd):
    try:
        os.lseek(fd, 0, os.SEEK_CUR)
    except OSError:
        return False
    return True


def _put(output, data):
    try:
        write_all(output, data)
    except OSError:
        raise _Failure(UNABLE_TO_WRITE) from None


def _condense(input_fd, output, told_size, choices, console):
    seekable = _seekable(output)
    if told_size is None and not seekable:
        raise _Failure(PIPE_TO_PIPE)
    # A told length of 0 may be false (files under /proc), so it is taken as
    # the count only when the output cannot seek to put it right later.
    first_count = told_size if told_size or not seekable else MAX_INPUT_SIZE
    console.print("Condensing\n")
    compressor = Compressor.open_ended(first_count, **choices)
    _put(output, compressor.compress(b""))
    while True:
        try:
            block = _read_block(input_fd)
        except OSError:
            raise _Failure(UNABLE_TO_READ) from None
        try:
            _put(output, compressor.compress(block))
        except InputTooLargeError:
            raise _Failure(TOO_LARGE) from None
        console.show_dots(compressor.progress_marks)
        if len(block) < _BLOCK:
            break
    _put(output, compressor.flush())
    console.show_dots(compressor.progress_marks)
    if not compressor.header_is_final:
        if not seekable:
            raise _Failure(CHANGED_SIZE)
        try:
            os.pwrite(output, compressor.final_header, 0)
        except OSError:
            raise _Failure(UNABLE_TO_WRITE) from None
    if compressor.bytes_in:
        body = compressor.bytes_out - 4
        console.print(f"\nINPUT : {compressor.bytes_in:7d} bytes\nOUTPUT: {body:7d} bytes\n")


def _expand(input_fd, output, console):
    console.print("Expanding\n")
    expander = Expander()
    read_failed = False
    while not expander.eof:
        try:
            block = _read_block(input_fd)
        except OSError:
            # The input is taken to end where the read failed.
            block, read_failed = b"", True
        try:
            out = expander.expand(block) if block else expander.flush()
        except TruncatedError as error:
            _put(output, error.output)
            if read_failed or expander.expected_size is None:
                raise _Failure(UNABLE_TO_READ) from None
            raise _Failure(TRUNCATED) from None
        _put(output, out)
        console.show_dots(expander.progress_marks)
        if read_failed:
            raise _Failure(UNABLE_TO_READ)
    if expander.expected_size:
        console.print(".\n")


def _check_condense_input(input_fd, info):
    """The input's length, or None for a pipe whose length cannot be known."""
    if stat.S_ISFIFO(info.st_mode) or stat.S_ISSOCK(info.st_mode):
        return None
    try:
        end = os.lseek(input_fd, 0, os.SEEK_END)
        os.lseek(input_fd, 0, os.SEEK_SET)
    except OSError:
        return None
    if end > MAX_INPUT_SIZE:
        raise _Failure(TOO_LARGE)
    return end


def _new_output_mode(info):
    """The permission bits a new output is created with, before the umask:
    those of a regular input, so that the result of a private file is
    private too; 0666 for a pipe."""
    return info.st_mode & 0o777 if stat.S_ISREG(info.st_mode) else 0o666


def _run(condensing, input_path, output_path, choices, console):
    try:
        input_fd = os.open(input_path, os.O_RDONLY | os.O_CLOEXEC)
    except OSError as error:
        report_cannot("open", input_path, "", error)
        return 1
    try:
        info = os.fstat(input_fd)
        try:
            output_info = os.stat(output_path)
        except OSError:
            output_info = None
        if output_info is not None:
            console.keep_off(output_info)
            if (output_info.st_dev, output_info.st_ino) == (info.st_dev, info.st_ino):
                raise _Failure(SAME_FILE)
        if stat.S_ISDIR(info.st_mode):
            raise _Failure(IS_DIRECTORY)
        if stat.S_ISCHR(info.st_mode):
            raise _Failure(IS_DEVICE)
        told_size = _check_condense_input(input_fd, info) if condensing else None
        try:
            flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC
            output = os.open(output_path, flags, _new_output_mode(info))
        except OSError as error:
            if output_info is not None:
                report_cannot("open", output_path, " for writing", error)
            else:
                report_cannot("create", output_path, "", error)
            return 1
        console.keep_off(os.fstat(output))
        failure = None
        try:
            if condensing:
                _condense(input_fd, output, told_size, choices, console)
            else:
                _expand(input_fd, output, console)
        except _Failure as caught:
            failure = caught
        try:
            os.close(output)
        except OSError:
            failure = failure or _Failure(UNABLE_TO_WRITE)
        if failure is not None:
            raise failure
    except _Failure as failure:
        console.print(f"\n{failure}\n")
        return 1
    finally:
        os.close(input_fd)
    return 0


def main(argv=None):
    """Runs the tool on `argv` (sys.argv[1:] by default); returns the exit status."""
    status, run = read_command_line(sys.argv[1:] if argv is None else argv)
    if run is None:
        return status
    return _run(*run, Console())
