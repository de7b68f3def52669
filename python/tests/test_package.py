"""The package's surface: its stub names everything public, and everything
public says what it does."""

import ast
import inspect
import pathlib

import condense

STUB = pathlib.Path(__file__).resolve().parents[1] / "condense" / "__init__.pyi"


def stub_names():
    tree = ast.parse(STUB.read_text())
    names = set()
    for node in tree.body:
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
    return names


def test_the_stub_names_every_public_name():
    assert set(condense.__all__) - stub_names() == set()


def test_every_public_object_has_a_docstring():
    undocumented = []
    for name in condense.__all__:
        value = getattr(condense, name)
        if not (inspect.isclass(value) or callable(value)):
            continue
        if not (value.__doc__ or "").strip():
            undocumented.append(name)
        if inspect.isclass(value) and not issubclass(value, BaseException):
            for member, attribute in vars(value).items():
                documented = (getattr(attribute, "__doc__", "") or "").strip()
                if not member.startswith("_") and not documented:
                    undocumented.append(f"{name}.{member}")
    assert undocumented == []


def test_the_version_is_the_library_version():
    assert condense.__version__.count(".") == 2
    assert condense.compress_bound(0) == condense.HEADER_SIZE
    assert condense.compress_bound(condense.MAX_INPUT_SIZE + 1) == 0
    assert condense.expanded_size(condense.compress(b"x" * 77)) == 77
