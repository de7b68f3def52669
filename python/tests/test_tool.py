"""`python -m condense` against the console tool: the same console text, exit
status and output bytes for the same command line, and the same end when a
signal or a limit stops the run."""

import os
import resource
import select
import signal
import subprocess
import sys
import time

import pytest

import condense
from condense._condense import _run_tool
from conftest import CORPUS, GOLDEN

# A name with bytes that must be escaped when it is shown: a line feed, a
# control, a quote, a byte that is not UTF-8 and a right-to-left override.
ODD_NAME = b"odd\nname\x01'\xff\xe2\x80\xae\xc3\xa9"

# A file in `files` that is a FIFO, which an open for reading waits on until a
# writer comes.
FIFO = "a FIFO"

# Each case: the command line after the program name (files named in it are
# made in a fresh folder from `files`: content, (content, permission bits),
# None for a folder, or FIFO), what standard input holds, and optionally how
# the run is made (see start()): descriptors closed at the start, a signal
# sent once the run is under way, or a limit on the size of a file written
# or on the address space.
CASES = {
    "help": (["--help"], {}, None),
    "short help": (["-h"], {}, None),
    "version": (["-V"], {}, None),
    "no arguments": ([], {}, None),
    "unknown mode with an odd name": ([ODD_NAME, "in", "out"], {"in": "book"}, None),
    "odd input name missing": (["S", ODD_NAME, "out"], {}, None),
    "output folder missing": (["S", "in", "absent/out"], {"in": "book"}, None),
    "output is a folder": (["S", "in", "folder"], {"in": "book", "folder": None}, None),
    "private input, private output": (["S", "in", "out"], {"in": ("book", 0o600)}, None),
    "odd permission bits": (["U", "in", "out"], {"in": ("book.cnd", 0o751)}, None),
    "condense a file": (["S", "in", "out"], {"in": "book"}, None),
    "expand a file": (["U", "in", "out"], {"in": "book.cnd"}, None),
    "condense an empty file": (["S", "in", "out"], {"in": b""}, None),
    "expand an empty stream": (["U", "in", "out"], {"in": b"\0\0\0\0"}, None),
    "expand a cut stream": (["U", "in", "out"], {"in": "half.cnd"}, None),
    "expand a stream cut just after its header": (["U", "in", "out"], {"in": "cut.cnd"}, None),
    "expand a short header": (["U", "in", "out"], {"in": b"\x10\x00"}, None),
    "expand with trailing bytes": (["U", "in", "out"], {"in": "trailing.cnd"}, None),
    "expand a damaged stream": (["U", "in", "out"], {"in": "damaged.cnd"}, None),
    "condense a directory": (["S", "dir", "out"], {"dir": None}, None),
    "condense a device": (["S", "/dev/null", "out"], {}, None),
    "input missing": (["U", "absent", "out"], {}, None),
    "same file": (["S", "in", "in"], {"in": "book"}, None),
    "lower-case mode": (["s", "in", "out"], {"in": "book"}, None),
    "too few arguments": (["S", "in"], {"in": "book"}, None),
    "condense a pipe into a file": (["S", "/dev/stdin", "out"], {}, "book"),
    "expand into standard output": (["U", "in", "/dev/stdout"], {"in": "book.cnd"}, None),
    "condense a pipe into a pipe": (["S", "/dev/stdin", "/dev/stdout"], {}, "book"),
    "condense into /dev/full": (["S", "in", "/dev/full"], {"in": "book"}, None),
    "expand into /dev/full": (["U", "in", "/dev/full"], {"in": "book.cnd"}, None),
    # Closed standard descriptors: no file the run opens may take their place,
    # nor the console text land in the output.
    "descriptors 0 to 2 closed": (["S", "in", "out"], {"in": "book"}, None, {"closed": (0, 1, 2)}),
    "standard output closed": (["U", "in", "out"], {"in": "half.cnd"}, None, {"closed": (1,)}),
    # A signal while the run waits for the rest of its input removes the output
    # and ends the run by that signal; before the output is made, it just ends it.
    "SIGINT during a run": (["S", "/dev/stdin", "out"], {}, "book", {"signal": signal.SIGINT}),
    "SIGTERM during a run": (["S", "/dev/stdin", "out"], {}, "book", {"signal": signal.SIGTERM}),
    "SIGHUP during a run": (["S", "/dev/stdin", "out"], {}, "book", {"signal": signal.SIGHUP}),
    "SIGINT while the input waits for a writer": (["S", "in", "out"], {"in": FIFO}, None,
                                                  {"signal": signal.SIGINT}),
    # The output reaching the file size limit ends the run by SIGXFSZ.
    "past the file size limit": (["S", "in", "out"], {"in": "book"}, None, {"file_size": 4096}),
    # Too little memory for a threaded mode: status 1 and one line, and the
    # existing output keeps its bytes. From a pipe, so that every thread is
    # asked for.
    "best, 64 threads, 100 MB of address space": (
        ["--best", "--threads=64", "S", "/dev/stdin", "out"], {"out": "book.cnd"}, "book",
        {"address_space": 100 << 20}),
    # The options before S.
    "fast": (["--fast", "S", "in", "out"], {"in": "book"}, None),
    "balanced, 3 threads": (["--balanced", "--threads=3", "S", "in", "out"], {"in": "book"}, None),
    "threads 0, then balanced": (["--threads=0", "--balanced", "S", "in", "out"], {"in": "book"},
                                 None),
    "the last mode named counts": (["--best", "--fast", "S", "in", "out"], {"in": "book"}, None),
    "threads alone, exact": (["--threads=08", "S", "in", "out"], {"in": "book"}, None),
    "best on an empty file": (["--best", "S", "in", "out"], {"in": b""}, None),
    "best from a pipe into a file": (["--best", "--threads=2", "S", "/dev/stdin", "out"], {},
                                     "book"),
    "fast from a pipe into a pipe": (["--fast", "S", "/dev/stdin", "/dev/stdout"], {}, "book"),
    "fast, input missing": (["--fast", "S", "absent", "out"], {}, None),
    "unknown option with an odd name": ([b"--" + ODD_NAME, "S", "in", "out"], {"in": "book"},
                                        None),
    "help among options": (["--help", "S", "in", "out"], {"in": "book"}, None),
    "too many threads": (["--fast", "--threads=65", "S", "in", "out"], {"in": "book"}, None),
    "no thread count": (["--threads=", "S", "in", "out"], {"in": "book"}, None),
    "negative thread count": (["--threads=-1", "S", "in", "out"], {"in": "book"}, None),
    "non-ASCII digit as thread count": (["--threads=\u0663", "S", "in", "out"], {"in": "book"},
                                        None),
    "options before U": (["--fast", "U", "in", "out"], {"in": "book.cnd"}, None),
    "an option after S": (["S", "--fast", "in", "out"], {"in": "book"}, None),
    "an option and two arguments": (["--fast", "S", "in"], {"in": "book"}, None),
    # The options before either letter, and the forms that look at files.
    "quiet": (["-q", "S", "in", "out"], {"in": "book"}, None),
    "quiet, a cut stream": (["--quiet", "-f", "U", "in", "out"], {"in": "half.cnd"}, None),
    "quiet, then a condensing option before U": (["-q", "--fast", "U", "in", "out"],
                                                 {"in": "book.cnd"}, None),
    "stdio through both": (["--stdio", "U", "-", "-"], {}, "book.cnd"),
    "list": (["--list", "in", "cut", "short"], {"in": "book.cnd", "cut": "half.cnd",
                                                 "short": b"\x10\x00"}, None),
    "test": (["--test", "in", "cut", "damaged"], {"in": "book.cnd", "cut": "half.cnd",
                                                   "damaged": "damaged.cnd"}, None),
}


@pytest.fixture(scope="module")
def contents(reference_names):
    book = (CORPUS / "calgary/paper1").read_bytes()
    packed = (GOLDEN / "calgary/paper1.cnd").read_bytes()
    return {
        "book": book,
        "book.cnd": packed,
        "half.cnd": packed[: len(packed) // 2],
        "cut.cnd": packed[:10],
        "trailing.cnd": packed + b"trailing bytes",
        # 100 bytes "a" under a count of 99: the last copy runs a byte past it.
        "damaged.cnd": b"\x63\0\0\0" + condense.compress(b"a" * 100)[4:],
    }


def start(program, folder, how, stdin):
    """Starts the run with the descriptors in how["closed"] closed, and the
    file size limit how["file_size"] (without core files, as the limit ends
    the run with one)."""
    closed = how.get("closed", ())
    file_size = how.get("file_size")
    address_space = how.get("address_space")

    def prepare():
        for fd in closed:
            os.close(fd)
        if file_size is not None:
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size, file_size))
        if address_space is not None:
            resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))

    return subprocess.Popen(
        program,
        cwd=folder,
        stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)),
        preexec_fn=prepare if closed or file_size is not None or address_space else None,
    )


def wait_for(what, seconds=20):
    deadline = time.monotonic() + seconds
    while not what():
        assert time.monotonic() < deadline, f"{what.__doc__} did not come"
        time.sleep(0.01)


def under_way(process, fifo):
    """Waits until the run is under way, and returns what it has printed:
    until it waits on the FIFO for a writer, or else until its banner, which
    comes once the output is open."""
    if fifo:

        def waiting_to_open():
            """the wait for a writer to the FIFO"""
            # What Linux names the wait of an open for the FIFO's other end.
            with open(f"/proc/{process.pid}/wchan") as wchan:
                return wchan.read() == "wait_for_partner"

        wait_for(waiting_to_open)
        return b""
    printed = b""

    def banner():
        """the banner"""
        nonlocal printed
        if select.select([process.stdout], [], [], 0)[0]:
            printed += os.read(process.stdout.fileno(), 4096)
        return printed.endswith(b"\n")

    wait_for(banner)
    return printed


def run_case(program, folder, case, contents):
    arguments, files, stdin, *how = CASES[case]
    how = how[0] if how else {}
    folder.mkdir()
    for name, content in files.items():
        if content is None:
            (folder / name).mkdir()
            continue
        if content is FIFO:
            os.mkfifo(folder / name)
            continue
        content, mode = content if isinstance(content, tuple) else (content, 0o644)
        (folder / name).write_bytes(contents.get(content, content))
        (folder / name).chmod(mode)
    process = start(program + arguments, folder, how, stdin)
    given = contents[stdin] if stdin else None
    printed = b""
    if "signal" in how:
        # The input goes in, and standard input stays open: the run waits for
        # more until the signal comes.
        if given is not None:
            process.stdin.write(given)
            process.stdin.flush()
            given = None
        printed = under_way(process, FIFO in files.values())
        process.send_signal(how["signal"])
    try:
        stdout, stderr = process.communicate(given, timeout=60)
    finally:
        process.kill()
        process.wait()
    out = folder / "out"
    output = (out.read_bytes(), oct(out.stat().st_mode)) if out.exists() else None
    return process.returncode, printed + stdout, stderr, output


@pytest.mark.parametrize("case", CASES)
def test_same_as_the_tool(case, tool, contents, tmp_path):
    expected = run_case([str(tool)], tmp_path / "tool", case, contents)
    got = run_case([sys.executable, "-m", "condense"], tmp_path / "python", case, contents)
    assert got == expected


def test_no_memory_for_a_threaded_mode_keeps_the_output(tool, contents, tmp_path):
    case = "best, 64 threads, 100 MB of address space"
    for index, program in enumerate([[str(tool)], [sys.executable, "-m", "condense"]]):
        status, _, errors, output = run_case(program, tmp_path / str(index), case, contents)
        assert status == 1
        assert errors.count(b"condense: ") == 1, errors
        assert output[0] == contents["book.cnd"]


def test_the_cases_cover_success_and_failure(tool, contents, tmp_path):
    # The comparison above means something only if the tool both succeeds
    # and fails among the cases, with text on the console.
    statuses = {run_case([str(tool)], tmp_path / str(index), case, contents)[0]
                for index, case in enumerate(["condense a file", "expand a cut stream"])}
    assert statuses == {0, 1}


@pytest.mark.parametrize("argv, error", [
    (["condense", "S", "in\0put", "out"], ValueError),
    (["condense", "S", 7, "out"], TypeError),
])
def test_arguments_no_command_line_holds_are_refused(argv, error):
    # Refused before the tool runs, so nothing of it touches this process.
    with pytest.raises(error):
        _run_tool(argv)
