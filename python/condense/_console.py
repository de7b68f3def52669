"""The console of `python -m condense`: banners, progress dots, totals and
failure messages, on standard output, or on standard error when standard
output is where the data go."""

import os
import stat

from ._error_line import write_to_standard_error


class Console:
    """Banners, dots, totals and failure messages, kept out of the data."""

    def __init__(self):
        self._fd = 1
        self._report_failure = True
        self._failed = False
        self._dots_shown = 0

    def keep_off(self, data):
        """Sends the text to standard error when `data` is standard output."""
        self._fd, self._report_failure = 1, True
        if stat.S_ISCHR(data.st_mode):
            return
        on_stderr = _descriptor_is(2, data)
        if _descriptor_is(1, data):
            self._fd = -1 if on_stderr else 2
        self._report_failure = self._fd == 1 and not on_stderr

    @property
    def failed(self):
        """True once a write to the console has failed."""
        return self._failed

    def print(self, text):
        """Writes `text`. The first failed write is reported once on standard
        error (unless that is the console, or the data) and silences the
        console: the work goes on regardless."""
        if self._fd < 0 or self._failed:
            return
        try:
            write_all(self._fd, text.encode())
        except OSError as error:
            self._failed = True
            if self._report_failure:
                reason = os.strerror(error.errno)
                write_to_standard_error(
                    f"condense: cannot write to standard output: {reason}\n".encode()
                )

    def show_dots(self, due):
        if due > self._dots_shown:
            self.print("." * (due - self._dots_shown))
            self._dots_shown = due


def _descriptor_is(fd, info):
    try:
        other = os.fstat(fd)
    except OSError:
        return False
    return (other.st_dev, other.st_ino) == (info.st_dev, info.st_ino)


def write_all(fd, data):
    """Writes all of `data` to the descriptor; raises OSError on a failure."""
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view) :]
