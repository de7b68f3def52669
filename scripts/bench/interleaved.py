#!/usr/bin/env python3
"""Times two commands in interleaved runs and reports the median ratio.

Each round runs the first command, then the second, so that a slow spell of a
shared machine hits both alike. Both run through /bin/sh, so a command may
redirect its output into a file; what it prints otherwise goes to /dev/null.

Usage: scripts/bench/interleaved.py RUNS 'PEER COMMAND' 'CONDENSE COMMAND'
Prints the median wall time of each, in milliseconds, and the median over the
rounds of (second / first).
"""
import statistics
import subprocess
import sys
import time


def wall_seconds(command):
    start = time.perf_counter()
    subprocess.run(command, shell=True, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    runs = int(sys.argv[1])
    first, second = sys.argv[2], sys.argv[3]
    wall_seconds(first)  # warm the page cache and the binaries
    wall_seconds(second)
    times = [(wall_seconds(first), wall_seconds(second)) for _ in range(runs)]
    print(f"{sys.argv[2]}: median {statistics.median(t[0] for t in times) * 1e3:.1f} ms")
    print(f"{sys.argv[3]}: median {statistics.median(t[1] for t in times) * 1e3:.1f} ms")
    print(f"median ratio over {runs} rounds: {statistics.median(b / a for a, b in times):.2f}")


if __name__ == "__main__":
    main()
