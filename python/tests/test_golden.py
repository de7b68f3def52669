"""Byte-identical results against the stored reference files, whole and in pieces."""

import random

import pytest

import condense
from conftest import GOLDEN, corpus_bytes, golden_names

NAMES = golden_names() or ["(no reference files)"]


@pytest.fixture(params=NAMES)
def pair(request, reference_names):
    name = request.param
    return name, corpus_bytes(name), (GOLDEN / f"{name}.cnd").read_bytes()


def random_pieces(data, rng):
    """data cut at random places, including empty pieces and single bytes."""
    view, pieces, at = memoryview(data), [], 0
    while at < len(data):
        size = rng.choice([0, 1, 7, rng.randint(1, 5000), rng.randint(1, 200000)])
        pieces.append(view[at : at + size])
        at += size
    return pieces


def test_compress_gives_the_stored_bytes(pair):
    name, original, stored = pair
    assert condense.compress(original) == stored, name


def test_expand_gives_the_corpus_file(pair):
    name, original, stored = pair
    assert condense.expand(stored) == original, name
    assert condense.expand(stored, max_length=len(original)) == original, name


def test_pieces_give_the_same_bytes(pair):
    name, original, stored = pair
    rng = random.Random(name)
    compressor = condense.Compressor(len(original))
    packed = b"".join(compressor.compress(piece) for piece in random_pieces(original, rng))
    assert packed + compressor.flush() == stored, name

    expander = condense.Expander()
    expanded = b"".join(expander.expand(piece) for piece in random_pieces(stored, rng))
    assert expander.eof, name
    assert expanded + expander.flush() == original, name
    assert expander.unused_data == b""
