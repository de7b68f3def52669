"""`python -m condense` against the console tool: the same console text, exit
status and output bytes for the same command line."""

import os
import subprocess
import sys

import pytest

from conftest import CORPUS, GOLDEN

# A name with bytes that must be escaped when it is shown: a line feed, a
# control, a quote, a byte that is not UTF-8 and a right-to-left override.
ODD_NAME = b"odd\nname\x01'\xff\xe2\x80\xae\xc3\xa9"

# Each case: the command line after the program name (files named in it are
# made in a fresh folder from `files`: content, (content, permission bits),
# or None for a folder), and what standard input holds.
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
    "expand a short header": (["U", "in", "out"], {"in": b"\x10\x00"}, None),
    "expand with trailing bytes": (["U", "in", "out"], {"in": "trailing.cnd"}, None),
    "condense a directory": (["S", "dir", "out"], {"dir": None}, None),
    "condense a device": (["S", "/dev/null", "out"], {}, None),
    "input missing": (["U", "absent", "out"], {}, None),
    "same file": (["S", "in", "in"], {"in": "book"}, None),
    "lower-case mode": (["s", "in", "out"], {"in": "book"}, None),
    "too few arguments": (["S", "in"], {"in": "book"}, None),
    "condense a pipe into a file": (["S", "/dev/stdin", "out"], {}, "book"),
    "expand into standard output": (["U", "in", "/dev/stdout"], {"in": "book.cnd"}, None),
    "condense a pipe into a pipe": (["S", "/dev/stdin", "/dev/stdout"], {}, "book"),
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
}


@pytest.fixture(scope="module")
def contents(reference_names):
    book = (CORPUS / "calgary/paper1").read_bytes()
    packed = (GOLDEN / "calgary/paper1.cnd").read_bytes()
    return {
        "book": book,
        "book.cnd": packed,
        "half.cnd": packed[: len(packed) // 2],
        "trailing.cnd": packed + b"trailing bytes",
    }


def run_case(program, folder, case, contents):
    arguments, files, stdin = CASES[case]
    folder.mkdir()
    for name, content in files.items():
        if content is None:
            (folder / name).mkdir()
            continue
        content, mode = content if isinstance(content, tuple) else (content, 0o644)
        (folder / name).write_bytes(contents.get(content, content))
        (folder / name).chmod(mode)
    result = subprocess.run(
        program + arguments,
        cwd=folder,
        input=contents[stdin] if stdin else None,
        stdin=None if stdin else subprocess.DEVNULL,
        capture_output=True,
        env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)),
    )
    out = folder / "out"
    output = (out.read_bytes(), oct(out.stat().st_mode)) if out.exists() else None
    return result.returncode, result.stdout, result.stderr, output


@pytest.mark.parametrize("case", CASES)
def test_same_as_the_tool(case, tool, contents, tmp_path):
    expected = run_case([str(tool)], tmp_path / "tool", case, contents)
    got = run_case([sys.executable, "-m", "condense"], tmp_path / "python", case, contents)
    assert got == expected


def test_the_cases_cover_success_and_failure(tool, contents, tmp_path):
    # The comparison above means something only if the tool both succeeds
    # and fails among the cases, with text on the console.
    statuses = {run_case([str(tool)], tmp_path / str(index), case, contents)[0]
                for index, case in enumerate(["condense a file", "expand a cut stream"])}
    assert statuses == {0, 1}
