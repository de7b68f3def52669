"""Times condense and its peers on one input in interleaved rounds.

Every round condenses and expands the input once with every tool, so that a
slow spell of the shared machine hits all tools alike; the tools take turns
at going first. Each run is one whole process writing a real file, timed by
the wall clock, and its user plus system time is kept beside it.

Before the rounds, one untimed run of each tool's condensing step under GNU
time takes its peak resident set size (and brings the binaries and the input
into the caches): the maximum resident set of a process started straight
from this one counts what this Python process held before the exec, while
GNU time is small and starts the tool afresh.
"""
import dataclasses
import filecmp
import os
import statistics
import subprocess
import time

GNU_TIME = "/usr/bin/time"
# condense without options, then each mode with one thread (the default) and with THREADS.
MODES = ["--fast", "--balanced", "--best"]
THREADS = 4
CONDENSE_OPTIONS = [""] + MODES + [f"{mode} --threads={THREADS}" for mode in MODES]


@dataclasses.dataclass(frozen=True)
class Tool:
    name: str
    condense: list  # argv ending in the input path; writes the packed form on stdout
    expand: list    # argv ending in the packed path; writes the bytes on stdout
    writes_own_output: bool = False  # condense names its output on the command line


def tools_for(condense_binary):
    """condense in every mode first, then the peers, each at the levels users pick most."""
    condense = [Tool(f"condense {options}".strip(), [condense_binary, *options.split(), "S"],
                     [condense_binary, "U"], writes_own_output=True) for options in CONDENSE_OPTIONS]
    return condense + [
        Tool("gzip -1", ["gzip", "-1", "-c"], ["gzip", "-d", "-c"]),
        Tool("gzip -6", ["gzip", "-6", "-c"], ["gzip", "-d", "-c"]),
        Tool("gzip -9", ["gzip", "-9", "-c"], ["gzip", "-d", "-c"]),
        Tool("bzip2 -9", ["bzip2", "-9", "-c"], ["bzip2", "-d", "-c"]),
        Tool("xz -6", ["xz", "-6", "-T1", "-c"], ["xz", "-d", "-T1", "-c"]),
        Tool("zstd -3", ["zstd", "-q", "-3", "-c"], ["zstd", "-q", "-d", "-c"]),
        Tool("zstd -19", ["zstd", "-q", "-19", "-c"], ["zstd", "-q", "-d", "-c"]),
        Tool("lz4", ["lz4", "-q", "-c"], ["lz4", "-q", "-d", "-c"]),
    ]


@dataclasses.dataclass
class Result:
    tool: str
    packed_bytes: int
    condense_s: float  # median wall seconds
    expand_s: float
    condense_cpu_s: float  # median user + system seconds
    expand_cpu_s: float
    peak_mib: float  # the condensing process's peak resident set size


def concatenate(set_dir, into):
    """Writes the set's files, in byte order of their names, into one file."""
    names = sorted((n for n in os.listdir(set_dir) if os.path.isfile(os.path.join(set_dir, n))),
                   key=os.fsencode)
    with open(into, "wb") as out:
        for name in names:
            with open(os.path.join(set_dir, name), "rb") as part:
                out.write(part.read())
    return names


def timed_run(argv, source, target, writes_own_output):
    """Runs one process; returns (wall seconds, user + system seconds)."""
    start = time.perf_counter()
    if writes_own_output:
        process = subprocess.Popen(argv + [source, target], stdout=subprocess.DEVNULL)
    else:
        with open(target, "wb") as out:
            process = subprocess.Popen(argv + [source], stdout=out)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)} {source} exited with {process.returncode}")
    return wall, usage.ru_utime + usage.ru_stime


def peak_mib(argv, source, target, writes_own_output):
    """Runs one process under GNU time; returns its peak resident set size in MiB."""
    report = target + ".peak"
    timed_run([GNU_TIME, "-f", "%M", "-o", report] + argv, source, target, writes_own_output)
    with open(report) as f:
        kib = int(f.read().split()[-1])
    os.remove(report)
    return kib / 1024


def measure(tools, source, work_dir, rounds):
    """Medians over `rounds` interleaved rounds; every expansion is checked."""
    packed = os.path.join(work_dir, "packed")
    unpacked = os.path.join(work_dir, "unpacked")
    peaks = {t.name: peak_mib(t.condense, source, packed, t.writes_own_output) for t in tools}
    os.remove(packed)
    walls = {t.name: ([], []) for t in tools}
    cpus = {t.name: ([], []) for t in tools}
    sizes = {t.name: set() for t in tools}
    for round_index in range(rounds):
        turn = round_index % len(tools)
        for tool in tools[turn:] + tools[:turn]:
            for phase, argv, src, dst in ((0, tool.condense, source, packed),
                                          (1, tool.expand, packed, unpacked)):
                wall, cpu = timed_run(argv, src, dst, tool.writes_own_output)
                walls[tool.name][phase].append(wall)
                cpus[tool.name][phase].append(cpu)
            if not filecmp.cmp(source, unpacked, shallow=False):
                raise RuntimeError(f"{tool.name} did not give back {source}")
            sizes[tool.name].add(os.path.getsize(packed))
            os.remove(packed)
            os.remove(unpacked)
    for name, seen in sizes.items():
        if len(seen) != 1:  # every tool here is deterministic
            raise RuntimeError(f"{name} packed {source} to different sizes: {sorted(seen)}")
    return [Result(t.name, sizes[t.name].pop(),
                   statistics.median(walls[t.name][0]), statistics.median(walls[t.name][1]),
                   statistics.median(cpus[t.name][0]), statistics.median(cpus[t.name][1]),
                   peaks[t.name])
            for t in tools]
