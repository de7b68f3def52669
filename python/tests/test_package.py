"""The package's surface: its stub names everything public, and everything
public says what it does, with a signature that inspect reads."""

import ast
import inspect
import pathlib
import pydoc
import types

import pytest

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


def stub_classes():
    """Each class of the stub by name, with the names of its bases."""
    tree = ast.parse(STUB.read_text())
    return {node.name: [ast.unparse(base) for base in node.bases]
            for node in tree.body if isinstance(node, ast.ClassDef)}


def stub_strategies():
    """The names the stub's Strategy literal spells out."""
    for node in ast.parse(STUB.read_text()).body:
        if isinstance(node, ast.Assign) and [t.id for t in node.targets] == ["Strategy"]:
            return tuple(element.value for element in node.value.slice.elts)
    raise AssertionError("the stub defines no Strategy")


def test_the_stub_spells_out_the_library_strategies():
    # STRATEGIES is read from the library's modes when the module loads; the
    # stub's literal is written by hand and must follow it.
    assert stub_strategies() == condense.STRATEGIES


def test_the_stub_has_every_error_class_with_its_bases():
    errors = {name: value for name, value in vars(condense).items()
              if isinstance(value, type) and issubclass(value, condense.Error)}
    stub = {name: bases for name, bases in stub_classes().items()
            if name == "Error" or "Error" in bases}
    assert sorted(stub) == sorted(errors)
    for name, bases in stub.items():
        assert bases == [base.__name__ for base in errors[name].__bases__], name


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


# Every public function, class and method, as inspect.signature() shows it.
SIGNATURES = {
    "compress": "(data, *, strategy='exact', threads=1)",
    "compress_bound": "(size)",
    "decompress": "(data, *, output_limit=None)",
    "expand": "(data, max_length=None)",
    "expand_into": "(data, buffer)",
    "expanded_size": "(data)",
    "open": "(file, mode='rb', *, size=None, max_length=None, strategy=None, threads=None, "
    "encoding=None, errors=None, newline=None)",
    "Compressor": "(size=None, *, strategy='exact', threads=1)",
    "Compressor.open_ended": "(header_count=4294967295, *, strategy='exact', threads=1)",
    "Compressor.compress": "(self, data)",
    "Compressor.flush": "(self)",
    "Decompressor": "(*, output_limit=None)",
    "Decompressor.decompress": "(self, data, max_length=-1)",
    "Expander": "(max_length=None)",
    "Expander.expand": "(self, data)",
    "Expander.flush": "(self)",
    "CondenseFile": "(file, mode='rb', *, size=None, max_length=None, strategy=None, threads=None)",
    "CondenseFile.close": "(self)",
    "CondenseFile.peek": "(self, size=0)",
    "CondenseFile.read": "(self, size=-1)",
    "CondenseFile.read1": "(self, size=-1)",
    "CondenseFile.readable": "(self)",
    "CondenseFile.readinto": "(self, buffer)",
    "CondenseFile.readinto1": "(self, buffer)",
    "CondenseFile.readline": "(self, size=-1)",
    "CondenseFile.seek": "(self, offset, whence=0)",
    "CondenseFile.seekable": "(self)",
    "CondenseFile.tell": "(self)",
    "CondenseFile.writable": "(self)",
    "CondenseFile.write": "(self, data)",
}


def public_callables():
    """Every public function, class (not the errors) and method, by dotted name."""
    found = {}
    for name in condense.__all__:
        value = getattr(condense, name)
        if not callable(value) or (inspect.isclass(value) and issubclass(value, BaseException)):
            continue
        found[name] = value
        if inspect.isclass(value):
            for member, attribute in vars(value).items():
                if not member.startswith("_") and not isinstance(attribute, property):
                    found[f"{name}.{member}"] = getattr(value, member)
    return found


def test_the_signature_table_names_every_public_callable():
    assert sorted(public_callables()) == sorted(SIGNATURES)


@pytest.mark.parametrize("name", sorted(SIGNATURES))
def test_every_callable_has_its_signature(name):
    assert str(inspect.signature(public_callables()[name])) == SIGNATURES[name]


def stub_signatures():
    """The parameters of every function and method in the stub, by dotted name."""
    tree = ast.parse(STUB.read_text())
    found = {}

    def add(name, node):
        if any(getattr(decorator, "id", None) == "overload" for decorator in node.decorator_list):
            name += "@" + str(node.lineno)  # each overload on its own
        found[name] = node.args

    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            add(node.name, node)
        elif isinstance(node, ast.ClassDef):
            for member in node.body:
                if isinstance(member, ast.FunctionDef) and not member.decorator_list:
                    add(node.name if member.name == "__init__" else f"{node.name}.{member.name}",
                        member)
                elif isinstance(member, ast.FunctionDef) and "staticmethod" in [
                    getattr(decorator, "id", None) for decorator in member.decorator_list
                ]:
                    add(f"{node.name}.{member.name}", member)
    return found


def parameters_of(arguments, skip_self):
    """(name, kind, default) for each parameter of an ast.arguments; a default
    of ... (unstated) as ...."""
    def default_value(node):
        return eval(compile(ast.Expression(node), "<default>", "eval"))  # noqa: S307 (our own text)

    positional = arguments.posonlyargs + arguments.args
    defaults = [None] * (len(positional) - len(arguments.defaults)) + arguments.defaults
    found = []
    for argument, default in zip(positional, defaults):
        kind = "positional" if argument in arguments.posonlyargs else "either"
        found.append((argument.arg, kind, inspect.Parameter.empty if default is None
                      else default_value(default)))
    for argument, default in zip(arguments.kwonlyargs, arguments.kw_defaults):
        found.append((argument.arg, "keyword", inspect.Parameter.empty if default is None
                      else default_value(default)))
    if skip_self and found and found[0][0] == "self":
        found = found[1:]
    return found


def runtime_parameters(value, skip_self):
    kinds = {
        inspect.Parameter.POSITIONAL_ONLY: "positional",
        inspect.Parameter.POSITIONAL_OR_KEYWORD: "either",
        inspect.Parameter.KEYWORD_ONLY: "keyword",
    }
    found = [(p.name, kinds[p.kind], p.default) for p in inspect.signature(value).parameters.values()]
    if skip_self and found and found[0][0] == "self":
        found = found[1:]
    return found


def same_parameters(expected, actual, defaults=True):
    """Whether the names and kinds agree, and the defaults (unless not
    compared, or given as ...)."""
    return len(expected) == len(actual) and all(
        e[:2] == a[:2] and (not defaults or e[2] is Ellipsis or e[2] == a[2])
        for e, a in zip(expected, actual)
    )


def test_the_stub_gives_the_parameters_of_the_package():
    callables = public_callables()
    differing = []
    for name, arguments in stub_signatures().items():
        runtime = callables.get(name.split("@")[0])
        if runtime is None:
            continue  # a member the package inherits (from io.BufferedIOBase)
        expected = parameters_of(arguments, skip_self=True)
        # An overload narrows its defaults (open()'s text mode has none).
        overload = "@" in name
        actual = runtime_parameters(runtime, skip_self=True)
        if not same_parameters(expected, actual, defaults=not overload):
            differing.append(name)
    assert differing == []


def binding_docstrings():
    """The docstring of every callable the binding defines, by dotted name; a
    class by its __init__."""
    for name, value in public_callables().items():
        target = value.__init__ if inspect.isclass(value) else value
        if not isinstance(target, types.FunctionType) and not inspect.ismethod(target):
            yield name, target


def test_help_shows_every_binding_parameter_with_its_type():
    # The binding's docstrings start with the signature again, with types:
    # the same parameters as inspect.signature(), each with an annotation.
    checked = []
    for name, target in binding_docstrings():
        first = target.__doc__.split("\n\n")[0]
        function = ast.parse(f"def {first.strip()}: pass").body[0]
        typed = parameters_of(function.args, skip_self=True)
        assert same_parameters(typed, runtime_parameters(target, skip_self=True)), name
        arguments = function.args
        annotated = arguments.posonlyargs + arguments.args + arguments.kwonlyargs
        assert all(a.annotation is not None for a in annotated if a.arg != "self"), name
        assert function.returns is not None, name
        rendered = pydoc.render_doc(target, renderer=pydoc.plaintext)
        assert "handle" not in rendered and ": object" not in rendered, name
        checked.append(name)
    assert "compress" in checked and "Decompressor.decompress" in checked
