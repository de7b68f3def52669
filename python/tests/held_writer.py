"""Writes SIZE bytes of text through condense.open over a target that cannot
seek (a file object, or a pipe read by a thread), checks that what reaches the
target expands to the input, and prints the process's peak memory in KiB.

    held_writer.py SIZE file|pipe
"""

import hashlib
import io
import os
import resource
import sys
import threading

import condense

PIECE = 1 << 16


class Expanding:
    """Expands what it is given, in pieces, keeping only a hash and a count."""

    def __init__(self):
        self.expander = condense.Expander()
        self.hash = hashlib.sha256()
        self.count = 0

    def take(self, data):
        with memoryview(data) as view:
            for start in range(0, len(view), PIECE):
                out = self.expander.expand(view[start : start + PIECE])
                self.hash.update(out)
                self.count += len(out)


class Unseekable(io.RawIOBase):
    def __init__(self, expanding):
        super().__init__()
        self.expanding = expanding

    def writable(self):
        return True

    def write(self, data):
        self.expanding.take(data)
        return memoryview(data).nbytes


def main():
    size, target = int(sys.argv[1]), sys.argv[2]
    # Text that the fast mode condenses to about 0.4 of its size.
    words = [b"%x" % (n * 2654435761 % 99991) for n in range(4096)]
    block = b" ".join(words[(n * 7919) % 4096] for n in range(200000))[: 1 << 20]
    expected = hashlib.sha256()
    expanding = Expanding()
    if target == "pipe":
        read_end, write_end = os.pipe()
        sink = os.fdopen(write_end, "wb")

        def drain():
            with os.fdopen(read_end, "rb") as source:
                while piece := source.read(PIECE):
                    expanding.take(piece)

        reader = threading.Thread(target=drain)
        reader.start()
    else:
        sink = Unseekable(expanding)
    with condense.open(sink, "wb", strategy="fast", threads=2) as packed:
        for start in range(0, size, len(block)):
            piece = block[: size - start]
            packed.write(piece)
            expected.update(piece)
    sink.close()
    if target == "pipe":
        reader.join()
    assert expanding.expander.eof and expanding.count == size, expanding.count
    assert expanding.hash.digest() == expected.digest()
    print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)


if __name__ == "__main__":
    main()
