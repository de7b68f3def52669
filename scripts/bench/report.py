#!/usr/bin/python3
"""Measures condense beside common compressors on every corpus set and writes the results.

Each set (a folder under the corpus) is one input: its files concatenated in
byte order of their names. condense S in every mode (and U on each output)
and every peer condense and expand it in interleaved rounds
(scripts/bench/measure.py); ratio is input size over output size, speeds are
input megabytes (10^6 bytes) per second of median whole-process wall time,
peak memory the condensing process's peak resident set size.

Writes OUT_DIR/results.tsv, one plot OUT_DIR/<set>.svg per set, and the
machine, the table, a few sentences on where condense stands and the plots
into PAGE, between its two report markers.

Usage: scripts/bench/report.py CONDENSE_BINARY [--corpus DIR] [--out-dir DIR] [--page FILE]
                               [--rounds N] [--big-rounds N] [--big-bytes N]
Needs gzip, bzip2, xz, zstd, lz4, GNU time (/usr/bin/time) and Debian's python3-matplotlib.
"""
import argparse
import os
import shutil
import sys
import tempfile
import time

import machine
import measure
import page
import plot

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("condense", help="the condense binary to measure")
    parser.add_argument("--corpus", default=os.path.join(REPO, "..", "shared", "corpus"))
    parser.add_argument("--out-dir", default=os.path.join(REPO, "docs", "bench"))
    parser.add_argument("--page", default=os.path.join(REPO, "docs", "BENCHMARKS.md"))
    parser.add_argument("--rounds", type=int, default=7, help="rounds for each set (default 7)")
    parser.add_argument("--big-rounds", type=int, default=3,
                        help="rounds for a set of more than --big-bytes (default 3)")
    parser.add_argument("--big-bytes", type=int, default=50_000_000)
    return parser.parse_args()


def corpus_sets(corpus):
    return sorted((n for n in os.listdir(corpus) if os.path.isdir(os.path.join(corpus, n))),
                  key=os.fsencode)


def write_tsv(path, rows):
    columns = ["set", "tool", "bytes", "packed", "condense_s", "expand_s",
               "condense_cpu_s", "expand_cpu_s", "condense_peak_mib", "rounds"]
    with open(path, "w") as out:
        out.write("\t".join(columns) + "\n")
        for row in rows:
            out.write("\t".join(f"{row[c]:.6f}" if isinstance(row[c], float) else str(row[c])
                                for c in columns) + "\n")


def main():
    args = arguments()
    binary = os.path.realpath(args.condense)
    missing = ([t for t in ("gzip", "bzip2", "xz", "zstd", "lz4") if shutil.which(t) is None]
               + [p for p in (measure.GNU_TIME, binary) if not os.access(p, os.X_OK)])
    if missing:
        sys.exit(f"missing: {', '.join(missing)}")
    tools = measure.tools_for(binary)
    machine_lines, commit = machine.describe(binary)
    os.makedirs(args.out_dir, exist_ok=True)
    started = time.monotonic()
    rows, sets = [], []
    with tempfile.TemporaryDirectory(prefix="condense-report.") as work:
        for set_name in corpus_sets(args.corpus):
            source = os.path.join(work, "input")
            files = measure.concatenate(os.path.join(args.corpus, set_name), source)
            size = os.path.getsize(source)
            rounds = args.big_rounds if size > args.big_bytes else args.rounds
            results = measure.measure(tools, source, work, rounds)
            rows += [dict(set=set_name, tool=r.tool, bytes=size, packed=r.packed_bytes,
                          condense_s=r.condense_s, expand_s=r.expand_s, condense_cpu_s=r.condense_cpu_s,
                          expand_cpu_s=r.expand_cpu_s, condense_peak_mib=r.peak_mib, rounds=rounds)
                     for r in results]
            sets.append(dict(name=set_name, files=len(files), bytes=size, rounds=rounds))
            print(f"{set_name}: {size} bytes, {rounds} rounds, {time.monotonic() - started:.0f} s so far",
                  file=sys.stderr)
    write_tsv(os.path.join(args.out_dir, "results.tsv"), rows)
    for s in sets:
        plot.draw(os.path.join(args.out_dir, f"{s['name']}.svg"), s["name"], s["files"], s["bytes"],
                  page.speeds([r for r in rows if r["set"] == s["name"]]), s["rounds"], commit)
    images_dir = os.path.relpath(args.out_dir, os.path.dirname(os.path.realpath(args.page)))
    page.splice(args.page, page.section(machine_lines, commit, sets, rows, images_dir))
    print(f"wrote {args.out_dir}/results.tsv, {len(sets)} plots and {args.page} "
          f"in {time.monotonic() - started:.0f} s", file=sys.stderr)


if __name__ == "__main__":
    main()
