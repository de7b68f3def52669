"""Writes the package's metadata folder (condense-VERSION.dist-info) for the
CMake build's python/ folder, from pyproject.toml, so that the build tree
imported through PYTHONPATH declares what an installed wheel declares: its
name and version, and its entry points (the numcodecs codec), which
importlib.metadata and the entrypoints package read from there.

    python3 write_metadata.py PYPROJECT VERSION FOLDER

Earlier versions' folders in FOLDER are removed, so that one version shows.
"""

import pathlib
import shutil
import sys

try:
    import tomllib
except ImportError:  # before Python 3.11
    import tomli as tomllib


def entry_points_text(project):
    """entry_points.txt: each group of [project.entry-points], and the
    scripts as console_scripts and gui_scripts, as setuptools writes them."""
    groups = dict(project.get("entry-points", {}))
    for key, group in (("scripts", "console_scripts"), ("gui-scripts", "gui_scripts")):
        if key in project:
            groups[group] = project[key]
    lines = []
    for group, entries in groups.items():
        lines.append(f"[{group}]")
        lines += [f"{name} = {target}" for name, target in entries.items()]
        lines.append("")
    return "\n".join(lines)


def metadata_text(project, version):
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {version}"]
    if "description" in project:
        lines.append(f"Summary: {project['description']}")
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    return "\n".join(lines) + "\n"


def main(pyproject, version, folder):
    with open(pyproject, "rb") as file:
        project = tomllib.load(file)["project"]
    folder = pathlib.Path(folder)
    name = project["name"].replace("-", "_")
    target = folder / f"{name}-{version}.dist-info"
    for stale in folder.glob(f"{name}-*.dist-info"):
        if stale != target:
            shutil.rmtree(stale)
    target.mkdir(parents=True, exist_ok=True)
    (target / "METADATA").write_text(metadata_text(project, version), encoding="utf-8")
    (target / "entry_points.txt").write_text(entry_points_text(project), encoding="utf-8")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__.split("\n\n")[1])
    main(*sys.argv[1:])
