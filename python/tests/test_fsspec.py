"""condense.fsspec: condensed files through fsspec, on the memory and local
filesystems, by name and by extension."""

import importlib
import subprocess
import uuid
import warnings

import pytest

import condense
from conftest import require

fsspec = require("fsspec", "python3-fsspec")
import fsspec.compression  # noqa: E402 (after the check that fsspec is there)
import fsspec.utils  # noqa: E402

import condense.fsspec  # noqa: E402


@pytest.fixture(params=["memory", "file"])
def folder(request, tmp_path):
    """A folder's URL on the memory filesystem or the local one; the memory
    one is removed afterwards (its store is shared by the whole process)."""
    if request.param == "file":
        yield f"file://{tmp_path}"
        return
    path = f"/condense-test-{uuid.uuid4().hex}"
    yield f"memory://{path}"
    memory = fsspec.filesystem("memory")
    if memory.exists(path):
        memory.rm(path, recursive=True)


def raw(url):
    with fsspec.open(url, "rb") as f:
        return f.read()


@pytest.mark.parametrize("compression", ["condense", "infer"])
def test_binary_round_trip(folder, compression, sample):
    url = f"{folder}/sample.cnd"
    with fsspec.open(url, "wb", compression=compression) as f:
        f.write(sample[:100000])
        f.write(sample[100000:])
    # What lies on the filesystem is one condensed stream, its count first.
    assert condense.expand(raw(url)) == sample
    with fsspec.open(url, "rb", compression=compression) as f:
        assert f.read(10) == sample[:10]
        assert f.read() == sample[10:]


@pytest.mark.parametrize("compression", ["condense", "infer"])
def test_text_round_trip(folder, compression):
    text = "".join(f"line {n}: é, ü\n" for n in range(2000))
    url = f"{folder}/lines.txt.cnd"
    with fsspec.open(url, "wt", compression=compression, encoding="utf-8") as f:
        f.write(text)
    assert condense.expand(raw(url)) == text.encode("utf-8")
    with fsspec.open(url, "rt", compression=compression, encoding="utf-8") as f:
        assert f.readline() == "line 0: é, ü\n"
        assert sum(1 for _ in f) == 1999


def test_reads_what_the_tool_condensed(tmp_path, tool, sample):
    (tmp_path / "plain").write_bytes(sample)
    subprocess.run([tool, "S", tmp_path / "plain", tmp_path / "plain.cnd"], check=True)
    with fsspec.open(f"file://{tmp_path}/plain.cnd", "rb", compression="infer") as f:
        assert f.read() == sample


def test_a_cut_file_raises_truncated(folder, sample):
    url = f"{folder}/cut.cnd"
    with fsspec.open(url, "wb") as f:
        f.write(condense.compress(sample)[:5000])
    with fsspec.open(url, "rb", compression="infer") as f, pytest.raises(EOFError) as caught:
        f.read()
    assert isinstance(caught.value, condense.TruncatedError)
    assert sample.startswith(caught.value.output) and caught.value.output


def test_import_again_and_reload_keep_the_registration():
    import condense.fsspec as again

    importlib.reload(again)
    again.register()
    callback = fsspec.compression.compr["condense"]
    assert callback is again.open_condensed
    assert fsspec.utils.compressions["cnd"] == "condense"
    assert fsspec.utils.infer_compression("a/b.csv.cnd") == "condense"


def test_another_packages_extension_is_left_to_it(monkeypatch, folder, sample):
    monkeypatch.setitem(fsspec.utils.compressions, "cnd", "other")
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # the extension is left quietly
        assert importlib.reload(condense.fsspec).register() is False
    assert fsspec.utils.compressions["cnd"] == "other"
    # By name, condense still works.
    url = f"{folder}/by-name.cnd"
    with fsspec.open(url, "wb", compression="condense") as f:
        f.write(sample)
    with fsspec.open(url, "rb", compression="condense") as f:
        assert f.read() == sample


def test_another_packages_name_is_left_to_it(monkeypatch):
    def foreign(file, mode="rb", **kwargs):
        return file

    monkeypatch.setitem(fsspec.compression.compr, "condense", foreign)
    monkeypatch.delitem(fsspec.utils.compressions, "cnd")
    with pytest.warns(RuntimeWarning, match="left to it"):
        assert condense.fsspec.register() is False
    assert fsspec.compression.compr["condense"] is foreign
    assert "cnd" not in fsspec.utils.compressions
