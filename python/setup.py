"""Builds condense._condense: the binding compiled together with the library's
sources, found in the checkout one level up (../src, ../include)."""

import os
import re
from glob import glob

from pybind11.setup_helpers import Pybind11Extension
from setuptools import setup

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# The library alone: the console tool (src/cli) is not part of the module.
LIBRARY_PARTS = ("engine", "compress", "expand", "api")


def library_sources():
    sources = []
    for part in LIBRARY_PARTS:
        sources += sorted(glob(os.path.join(ROOT, "src", part, "*.cpp")))
    # setuptools takes only paths relative to this folder.
    sources = [os.path.relpath(source, HERE) for source in sources]
    if not sources:
        raise SystemExit(f"the condense sources were not found under {ROOT}/src")
    return sources


def header_version():
    with open(os.path.join(ROOT, "include", "condense", "condense.h"), encoding="utf-8") as header:
        text = header.read()
    parts = [re.search(rf"#define CONDENSE_VERSION_{name} (\d+)", text).group(1)
             for name in ("MAJOR", "MINOR", "PATCH")]
    return ".".join(parts)


module = Pybind11Extension(
    "condense._condense",
    ["src/condense_module.cpp"] + library_sources(),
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
