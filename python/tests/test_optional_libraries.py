"""condense without the data stack's libraries: `import condense` needs none
of them, and a submodule that needs one says which package to install."""

import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

import condense

LIBRARIES = ("fsspec", "dask", "distributed", "zarr", "numcodecs", "pandas")
PACKAGE_ROOT = pathlib.Path(condense.__file__).resolve().parents[1]


def python(code, missing=()):
    """Runs `code` in a new interpreter in which every import of the modules
    `missing` (and of their submodules) fails; returns its output."""
    code = "import sys\n" + "".join(f"sys.modules[{name!r}] = None\n" for name in missing) \
        + textwrap.dedent(code)
    environment = dict(os.environ)
    environment["PYTHONPATH"] = os.pathsep.join(
        [str(PACKAGE_ROOT)] + [p for p in environment.get("PYTHONPATH", "").split(os.pathsep) if p])
    done = subprocess.run([sys.executable, "-c", code], env=environment,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_import_condense_imports_none_of_them():
    printed = python(f"""
        import sys
        import condense
        print(sorted(set(sys.modules) & set({LIBRARIES!r})))
    """)
    assert printed == "[]\n"


def test_everything_else_works_without_them(tmp_path):
    printed = python(f"""
        import condense
        data = b"to be or not to be\\n" * 1000
        assert condense.expand(condense.compress(data)) == data
        with condense.open({str(tmp_path / "a.cnd")!r}, "wt") as f:
            f.write("to be\\n")
        with condense.open({str(tmp_path / "a.cnd")!r}, "rt") as f:
            print(repr(f.read()))
    """, missing=LIBRARIES)
    assert printed == "'to be\\n'\n"


@pytest.mark.parametrize("module, missing, package", [
    ("condense.fsspec", LIBRARIES, "python3-fsspec"),
    ("condense.dask", LIBRARIES, "python3-distributed"),
    ("condense.dask", ("fsspec",), "python3-fsspec"),
    ("condense.numcodecs", LIBRARIES, "python3-numcodecs"),
])
def test_a_submodule_names_the_package_it_needs(module, missing, package):
    printed = python(f"""
        try:
            import {module}
        except ImportError as error:
            print(type(error).__name__, error)
            print("condense" in sys.modules, {module!r} in sys.modules)
        else:
            print("imported")
    """, missing=missing)
    first, second = printed.splitlines()
    assert first.startswith("ImportError ") and f"install the Debian package {package}" in first
    # The failed submodule is not left half made; condense itself stays.
    assert second == "True False"
