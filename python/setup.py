"""Builds condense._condense: the binding compiled together with the library's
sources and the console tool's driver, found in the checkout one level up
(../src, ../include)."""

import os
import re
from glob import glob

from pybind11.setup_helpers import Pybind11Extension
from setuptools import setup

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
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


module = Pybind11Extension(
    "condense._condense",
    ["src/condense_module.cpp", "src/run_tool.cpp"] + sources(),
    include_dirs=[os.path.join(ROOT, "include"), os.path.join(ROOT, "src")],
    define_macros=[("CONDENSE_STATIC", None)],
    cxx_std=20,
)

setup(
    version=header_version(),
    packages=["condense"],
    package_data={"condense": ["py.typed", "*.pyi"]},
    ext_modules=[module],
)
