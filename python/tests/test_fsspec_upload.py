"""condense through fsspec on a store whose files upload in parts, as object
stores' do: written files cannot seek, so the stream is held until close();
read files seek by fetching ranges."""

import pytest

from conftest import require

fsspec = require("fsspec", "python3-fsspec")
from fsspec.spec import AbstractBufferedFile, AbstractFileSystem  # noqa: E402

import condense  # noqa: E402
import condense.fsspec  # noqa: E402, F401 (registers the compression)


class UploadedFile(AbstractBufferedFile):
    """A file of UploadStore: written in parts, read by ranges."""

    def _initiate_upload(self):
        self.fs.parts[self.path] = []

    def _upload_chunk(self, final=False):
        self.fs.parts[self.path].append(self.buffer.getvalue())
        if final:
            self.fs.objects[self.path] = b"".join(self.fs.parts.pop(self.path))
        return True

    def _fetch_range(self, start, end):
        return self.fs.objects[self.path][start:end]


class UploadStore(AbstractFileSystem):
    """A store of whole objects, each uploaded in parts; every instance that
    fsspec makes of it sees the same objects."""

    protocol = "uploadstore"
    objects = {}
    parts = {}

    def _open(self, path, mode="rb", block_size=None, **options):
        return UploadedFile(self, path, mode, block_size=block_size or 1 << 16, **options)

    def info(self, path, **options):
        path = self._strip_protocol(path)
        if path not in self.objects:
            raise FileNotFoundError(path)
        return {"name": path, "size": len(self.objects[path]), "type": "file"}


@pytest.fixture
def store():
    fsspec.register_implementation(UploadStore.protocol, UploadStore, clobber=True)
    UploadStore.objects.clear()
    UploadStore.parts.clear()
    return UploadStore


def test_a_file_that_uploads_in_parts_takes_a_held_stream(store):
    text = "".join(f"{n},{n * n},line {n}\n" for n in range(60000))
    url = "uploadstore://bucket/table.csv.cnd"
    with fsspec.open(url, "wt", compression="infer", newline="") as f:
        assert not f.buffer.seekable()  # the condensed file over the upload
        f.write(text)
        assert store.parts.get("bucket/table.csv.cnd", []) == []  # held: nothing uploaded yet
    stored = store.objects["bucket/table.csv.cnd"]
    assert condense.expand(stored) == text.encode()
    with fsspec.open(url, "rt", compression="infer", newline="") as f:
        f.seek(0, 2)
        assert f.tell() == len(text)
        f.seek(0)
        assert f.readline() == "0,0,line 0\n"
