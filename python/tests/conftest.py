"""Shared fixtures: the reference files, the console tool, small samples.

The reference files live in ../shared beside the checkout (CONDENSE_SHARED_DIR
names another folder holding corpus/ and golden/); without them the tests that
need them are skipped, and under CI=true they fail. CONDENSE_TOOL names the
console tool that `python -m condense` is compared with (build/condense in
the checkout by default). Relative paths in either are taken from the folder
pytest starts in, since the tests run the tool from folders of their own.
"""

import importlib
import os
import pathlib

import pytest

CHECKOUT = pathlib.Path(__file__).resolve().parents[2]
SHARED = pathlib.Path(os.environ.get("CONDENSE_SHARED_DIR", CHECKOUT.parent / "shared")).absolute()
GOLDEN = SHARED / "golden"
CORPUS = SHARED / "corpus"
IN_CI = os.environ.get("CI") == "true"

# The stored file whose source is the Canterbury files joined in name order.
JOINED_NAME = "canterbury.cat"


def golden_names():
    """Every stored reference file, as its path below golden/ without .cnd."""
    if not GOLDEN.is_dir():
        return []
    return sorted(str(path.relative_to(GOLDEN))[: -len(".cnd")] for path in GOLDEN.rglob("*.cnd"))


def corpus_bytes(name):
    if name == JOINED_NAME:
        files = sorted((CORPUS / "canterbury").iterdir(), key=lambda path: os.fsencode(path.name))
        return b"".join(path.read_bytes() for path in files)
    return (CORPUS / name).read_bytes()


def missing(what):
    """Skips a test whose files are absent; fails it under CI."""
    if IN_CI:
        pytest.fail(f"{what} not found (CI=true)")
    pytest.skip(f"{what} not found")


def require(module, package):
    """Imports a library a test module needs, skipping the module when it is
    not installed, with the Debian package to install as the reason; under
    CI the module fails instead, so that CI cannot skip it unseen."""
    reason = f"{module} is not installed (Debian package {package})"
    if IN_CI:
        try:
            return importlib.import_module(module)
        except ImportError as error:
            pytest.fail(f"{reason} (CI=true): {error}", pytrace=False)
    return pytest.importorskip(module, reason=reason)


@pytest.fixture(scope="session")
def reference_names():
    names = golden_names()
    if not names:
        missing(f"reference files in {GOLDEN}")
    return names


@pytest.fixture(scope="session")
def tool():
    path = pathlib.Path(os.environ.get("CONDENSE_TOOL", CHECKOUT / "build" / "condense")).absolute()
    if not os.access(path, os.X_OK):
        missing(f"the console tool at {path}")
    return path


@pytest.fixture(scope="session")
def sample():
    """About 200 KB of text with repeats and some noise: many copies, many literals."""
    import random

    rng = random.Random(7)
    letters = b"abcdefghijklmnop"
    words = [bytes(rng.choice(letters) for _ in range(rng.randint(1, 9))) for _ in range(300)]
    text = b" ".join(rng.choice(words) for _ in range(40000))
    return text + bytes(rng.randrange(256) for _ in range(5000))


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "large: moves a gigabyte or more (the stage runs it once, not per install)"
    )
