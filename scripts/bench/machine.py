"""Describes the machine, the condense build and the peers' versions for the page."""
import os
import platform
import re
import subprocess
import sys


def _output(argv, cwd=None):
    try:
        done = subprocess.run(argv, cwd=cwd, capture_output=True, text=True, check=False)
    except FileNotFoundError:
        return ""
    return done.stdout + done.stderr


def _cpu():
    lscpu = _output(["lscpu"])
    field = dict(re.findall(r"^([^:\n]+):\s*(.*)$", lscpu, re.M))
    per_core = field.get("Thread(s) per core", "?")
    caches = ", ".join(f"{name} {field[key].split(' (')[0]}" for name, key in
                       (("L1d", "L1d cache"), ("L2", "L2 cache"), ("L3", "L3 cache")) if key in field)
    guest = f" (virtual machine, {field['Hypervisor vendor']})" if "Hypervisor vendor" in field else ""
    memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    return (f"{field.get('Model name', platform.processor())}{guest}, {os.cpu_count()} logical CPUs, "
            f"{'one thread' if per_core == '1' else per_core + ' threads'} per core; caches in all: {caches}; {memory:.0f} GiB of memory")


def _debian():
    try:
        with open("/etc/debian_version") as f:
            return "Debian " + f.read().strip()
    except OSError:
        return platform.platform()


def _cache_entry(cache_text, name):
    found = re.search(rf"^{name}:[A-Z]+=(.*)$", cache_text, re.M)
    return found.group(1) if found else ""


def build_of(condense_binary):
    """(compiler and flags, source directory) read from the CMake cache beside the binary."""
    cache_path = os.path.join(os.path.dirname(os.path.realpath(condense_binary)), "CMakeCache.txt")
    try:
        with open(cache_path) as f:
            cache = f.read()
    except OSError:
        return "build settings unknown (no CMakeCache.txt beside the binary)", None
    compiler = _cache_entry(cache, "CMAKE_CXX_COMPILER")
    build_type = _cache_entry(cache, "CMAKE_BUILD_TYPE")
    flags = _cache_entry(cache, f"CMAKE_CXX_FLAGS_{build_type.upper()}") if build_type else ""
    version = _output([compiler, "--version"]).splitlines()[:1] if compiler else []
    described = f"{version[0] if version else compiler}, CMake `{build_type}` (`{flags}`)"
    return described, _cache_entry(cache, "CMAKE_HOME_DIRECTORY") or None


def commit_of(source_dir):
    """The last commit that changed what goes into the binary (anything outside docs/ and
    scripts/), marked when such tracked files differ from it. Commits of the page and its
    script alone are passed over, since a branch of them is rebased before it is merged."""
    if not source_dir:
        return "unknown"
    code = ["--", ".", ":(exclude)docs", ":(exclude)scripts"]
    commit = _output(["git", "-C", source_dir, "log", "-1", "--format=%h", "HEAD"] + code).strip()
    if not re.fullmatch(r"[0-9a-f]{7,40}", commit):
        return "unknown"
    changed = _output(["git", "-C", source_dir, "status", "--porcelain", "--untracked-files=no"]
                      + code).strip()
    return commit + (" with uncommitted changes" if changed else "")


def peer_versions():
    first_line = {
        "gzip": _output(["gzip", "--version"]),
        "bzip2": _output(["bzip2", "--help"]),
        "xz": _output(["xz", "--version"]),
        "zstd": _output(["zstd", "--version"]),
        "lz4": _output(["lz4", "--version"]),
    }
    versions = []
    for name, text in first_line.items():
        found = re.search(r"v?(\d+\.\d+(?:\.\d+)?)", text)
        versions.append(f"{name} {found.group(1) if found else '?'}")
    return ", ".join(versions)


def describe(condense_binary):
    """Lines for the page, and the commit the binary was built from."""
    build, source_dir = build_of(condense_binary)
    commit = commit_of(source_dir)
    committed = _output(["git", "-C", source_dir or ".", "log", "-1", "--format=%ct", commit.split()[0]])
    if committed.strip().isdigit() and os.path.getmtime(condense_binary) < int(committed):
        print(f"warning: {condense_binary} is older than commit {commit}; rebuild it first",
              file=sys.stderr)
    lines = [
        f"CPU: {_cpu()}",
        f"System: Linux {platform.release()}, {_debian()}",
        f"condense: built with {build}",
        f"Peers: {peer_versions()}; xz with one thread (`-T1`), zstd with its default of one worker",
    ]
    return lines, commit
