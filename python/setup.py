"""Builds condense._condense: the binding compiled together with the library's
sources and the console tool's driver. In a checkout they are one level up
(../src, ../include); a source distribution carries them in library/, and the
licence beside this file, so that it builds on its own, offline."""

import os
import re
import shutil
from glob import glob

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup
from setuptools.command.sdist import sdist

HERE = os.path.dirname(os.path.abspath(__file__))
PACKED_LIBRARY = os.path.join(HERE, "library")
# The folder holding the library's include/ and src/: library/ in a source
# distribution, the checkout around this folder otherwise.
ROOT = PACKED_LIBRARY if os.path.isdir(PACKED_LIBRARY) else os.path.dirname(HERE)
LICENSE = next(
    (path for path in (os.path.join(HERE, "LICENSE"), os.path.join(os.path.dirname(HERE), "LICENSE"))
     if os.path.isfile(path)),
    None,
)
# The library, and the console tool (src/cli) for `python -m condense`.
PARTS = ("engine", "compress", "expand", "api", "cli")
# Of the tool, its entry points stay out, and the module is built for POSIX
# systems only.
LEFT_OUT = ("cli/main.cpp", "cli/main_windows.cpp", "cli/platform_windows.cpp")


def sources():
    found = []
    for part in PARTS:
        found += sorted(glob(os.path.join(ROOT, "src", part, "*.cpp")))
    left_out = {os.path.join(ROOT, "src", name) for name in LEFT_OUT}
    # setuptools takes only paths relative to this folder.
    found = [os.path.relpath(source, HERE) for source in found if source not in left_out]
    if not found:
        raise SystemExit(f"the condense sources were not found under {ROOT}/src")
    return found


def header_version():
    with open(os.path.join(ROOT, "include", "condense", "condense.h"), encoding="utf-8") as header:
        text = header.read()
    parts = [re.search(rf"#define CONDENSE_VERSION_{name} (\d+)", text).group(1)
             for name in ("MAJOR", "MINOR", "PATCH")]
    return ".".join(parts)


class SdistWithLibrary(sdist):
    """A source distribution that carries the library's sources (include/ and
    every folder of src/, which its headers may reach) in library/, and the
    licence, wherever it is made from."""

    def make_release_tree(self, base_dir, files):
        # The extension's sources in the checkout lie outside this folder
        # ("../src/..."): copied as they are, they would land beside the
        # release tree, in the checkout itself. They go into library/ below.
        files = [name for name in files if not os.path.normpath(name).startswith("..")]
        super().make_release_tree(base_dir, files)
        for folder in ("include", "src"):
            shutil.copytree(
                os.path.join(ROOT, folder),
                os.path.join(base_dir, "library", folder),
                ignore=shutil.ignore_patterns("__pycache__", "*.o"),
                dirs_exist_ok=True,
            )
        if LICENSE is None:
            raise SystemExit("no LICENSE beside setup.py or one level up")
        shutil.copyfile(LICENSE, os.path.join(base_dir, "LICENSE"))


module = Pybind11Extension(
    "condense._condense",
    ["src/condense_module.cpp", "src/run_tool.cpp"] + sources(),
    include_dirs=[os.path.join(ROOT, "include"), os.path.join(ROOT, "src")],
    define_macros=[("CONDENSE_STATIC", None)],
    cxx_std=20,
)

# The library's sources compile in parallel, one job per processor this
# process may run on (CONDENSE_BUILD_JOBS=N: N).
jobs = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else 0
ParallelCompile("CONDENSE_BUILD_JOBS", default=jobs).install()

setup(
    version=header_version(),
    packages=["condense"],
    package_data={"condense": ["py.typed", "*.pyi"]},
    ext_modules=[module],
    cmdclass={"sdist": SdistWithLibrary},
)
