#!/usr/bin/env python3
"""Expansion speed per byte of every large corpus file against a reference.

Condenses every file of at least MIN_BYTES bytes under CORPUS with the given
tool, then times `condense U` on it and on the reference condensed file in
interleaved rounds (reference first), so that a slow spell of a shared
machine hits both alike. For each file it prints the median over the rounds
of (file seconds per output byte) / (reference seconds per output byte):
1.00 means as fast per byte as the reference, 2.00 half as fast. A second
figure takes the median time of a process that expands a condensed file of
no bytes, measured in the same rounds, off the median times of both: a file
of 100,000 bytes expands in about as long as a process takes to start.

Usage: scripts/bench/per_file_expand.py CONDENSE CORPUS REFERENCE.cnd REFERENCE_BYTES
           RUNS WORK_DIR [MIN_BYTES]
WORK_DIR receives the condensed files and the outputs; it should be yours.
"""
import os
import statistics
import subprocess
import sys
import time


def wall_seconds(args):
    start = time.perf_counter()
    subprocess.run(args, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    if len(sys.argv) not in (7, 8):
        sys.exit(__doc__)
    tool, corpus, reference, reference_bytes = sys.argv[1:5]
    reference_bytes = int(reference_bytes)
    runs = int(sys.argv[5])
    work = sys.argv[6]
    min_bytes = int(sys.argv[7]) if len(sys.argv) == 8 else 100000
    os.makedirs(work, exist_ok=True)
    files = []
    for root, _, names in os.walk(corpus):
        for name in names:
            path = os.path.join(root, name)
            if os.path.getsize(path) >= min_bytes:
                files.append(path)
    files.sort()
    out = os.path.join(work, "out")
    reference_run = [tool, "U", reference, out]
    empty = os.path.join(work, "empty.cnd")
    with open(empty, "wb") as f:
        f.write(bytes(4))
    empty_run = [tool, "U", empty, out]
    results = []
    for path in files:
        condensed = os.path.join(work, os.path.relpath(path, corpus).replace("/", "_") + ".cnd")
        subprocess.run([tool, "S", path, condensed], stdout=subprocess.DEVNULL, check=True)
        size = os.path.getsize(path)
        run = [tool, "U", condensed, out]
        wall_seconds(reference_run)
        wall_seconds(run)
        ratios = []
        times = {"reference": [], "start": [], "file": []}
        for _ in range(runs):
            times["reference"].append(wall_seconds(reference_run))
            times["start"].append(wall_seconds(empty_run))
            times["file"].append(wall_seconds(run))
            ratios.append((times["file"][-1] / size) / (times["reference"][-1] / reference_bytes))
        median = {key: statistics.median(values) for key, values in times.items()}
        net = ((median["file"] - median["start"]) / size) / (
            (median["reference"] - median["start"]) / reference_bytes)
        results.append((statistics.median(ratios), net, os.path.relpath(path, corpus), size))
        print(f"{results[-1][0]:5.2f} {results[-1][1]:5.2f}  {results[-1][2]} ({size} bytes)",
              flush=True)
    worst = max(results)
    worst_net = max(results, key=lambda r: r[1])
    print(f"slowest per byte over {runs} rounds: {worst[2]} at {worst[0]:.2f}; "
          f"without the process start: {worst_net[2]} at {worst_net[1]:.2f}")


if __name__ == "__main__":
    main()
