#!/usr/bin/env python3
"""Times condensing every corpus file of 100,000 bytes or more against gzip -6.

Each round condenses every file once with gzip -6 and once with condense, one
right after the other, so that a slow spell of a shared machine hits both
alike; the outputs go to a temporary folder that is removed at the end.

Usage: scripts/bench/per_file.py RUNS CONDENSE_BINARY [CORPUS_DIR]
CORPUS_DIR defaults to ../shared/corpus beside the checkout. Prints, slowest
first, each file's median wall time under both and the median over the rounds
of (condense / gzip -6), then the largest of those ratios.
"""
import os
import pathlib
import shlex
import statistics
import sys
import tempfile

from interleaved import wall_seconds

MIN_SIZE = 100_000


def corpus_files(corpus):
    """Files of MIN_SIZE bytes or more in the sets (folders) of the corpus."""
    return sorted(
        path
        for path in corpus.glob("*/*")
        if path.is_file() and path.stat().st_size >= MIN_SIZE
    )


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    runs = int(sys.argv[1])
    condense = os.path.abspath(sys.argv[2])
    default_corpus = pathlib.Path(__file__).resolve().parents[3] / "shared" / "corpus"
    corpus = pathlib.Path(sys.argv[3]) if len(sys.argv) == 4 else default_corpus
    files = corpus_files(corpus)
    if not files:
        sys.exit(f"no file of {MIN_SIZE} bytes or more under {corpus}/*/")
    with tempfile.TemporaryDirectory(prefix="per-file-") as out:
        commands = {
            path: (
                f"gzip -6 -c {shlex.quote(str(path))} > {out}/g.gz",
                f"{shlex.quote(condense)} S {shlex.quote(str(path))} {out}/c.cnd",
            )
            for path in files
        }
        for gzip, ours in commands.values():  # warm the page cache and the binaries
            wall_seconds(gzip)
            wall_seconds(ours)
        times = {path: [] for path in files}
        for _ in range(runs):
            for path, (gzip, ours) in commands.items():
                times[path].append((wall_seconds(gzip), wall_seconds(ours)))
    rows = []
    for path, pairs in times.items():
        ratio = statistics.median(b / a for a, b in pairs)
        gzip_ms = statistics.median(a for a, _ in pairs) * 1e3
        ours_ms = statistics.median(b for _, b in pairs) * 1e3
        rows.append((ratio, path.relative_to(corpus), gzip_ms, ours_ms))
    rows.sort(reverse=True)
    print(f"{'file':<28} {'gzip -6 ms':>11} {'condense ms':>12} {'ratio':>6}")
    for ratio, name, gzip_ms, ours_ms in rows:
        print(f"{str(name):<28} {gzip_ms:>11.1f} {ours_ms:>12.1f} {ratio:>6.2f}")
    print(f"largest median ratio over {runs} rounds: {rows[0][0]:.2f} ({rows[0][1]})")


if __name__ == "__main__":
    main()
