"""A stream that expands past the count in its header is damaged: every way of
expanding hands out all of its bytes and raises DamagedError, with them as
.output; the tool writes them and ends with status 1."""

import os
import subprocess
import sys

import pytest

import condense
from conftest import CORPUS, GOLDEN, missing


def lowered(packed, count):
    """`packed` with its header's count replaced by `count`."""
    return count.to_bytes(4, "little") + packed[4:]


# 100 bytes "a" code as a literal and copies, the last of 39 bytes: under a
# count of 99 it ends 1 byte past it. 61 bytes "z" code as a literal and a
# copy of 60: under a count of 2 it ends the whole margin, 59 bytes, past it.
RUN_PAST_BY_1 = (lowered(condense.compress(b"a" * 100), 99), b"a" * 100)
RUN_PAST_BY_59 = (lowered(condense.compress(b"z" * 61), 2), b"z" * 61)
TEXT = b"a stream that ends at its count. " * 300
VALID = (condense.compress(TEXT), TEXT)

MESSAGE = b"Compressed data is damaged: it runs past the length in its header"


def alice(flip):
    """The condensed alice29.txt, with byte 5000 ^= 0x10 when `flip`, and what
    it expands to: the text itself, or for the damaged stream the bytes it
    decodes to (those of the text up to the damage, 152,091 in all for the
    count of 152,089), which are checked in the test."""
    golden = GOLDEN / "canterbury/alice29.txt.cnd"
    if not golden.is_file():
        missing(f"{golden}")
    packed = bytearray(golden.read_bytes())
    text = (CORPUS / "canterbury/alice29.txt").read_bytes()
    if not flip:
        return bytes(packed), text
    packed[5000] ^= 0x10
    return bytes(packed), None


CASES = {
    "runs past its count by 1": lambda: RUN_PAST_BY_1,
    "runs past its count by 59": lambda: RUN_PAST_BY_59,
    "alice29 with a bit flipped": lambda: alice(True),
    "valid": lambda: VALID,
    "alice29": lambda: alice(False),
}


def expand_whole(packed):
    return condense.expand(packed)


def decompress_whole(packed):
    return condense.decompress(packed)


def expand_into_room(packed):
    room = bytearray(condense.expanded_size(packed) + condense.EXPAND_MARGIN)
    try:
        written = condense.expand_into(packed, room)
    except condense.DamagedError as error:
        assert room.startswith(error.output)
        raise
    return bytes(room[:written])


def expander_in_pieces(packed, piece=7):
    expander = condense.Expander()
    out = b""
    try:
        for start in range(0, len(packed), piece):
            out += expander.expand(packed[start : start + piece])
        out += expander.flush()
    except condense.DamagedError as error:
        error.output = out + error.output
        raise
    assert expander.eof
    return out


def expander_whole(packed):
    return expander_in_pieces(packed, len(packed))


def decompressor_capped(packed, cap=1000):
    decompressor = condense.Decompressor()
    out = b""
    try:
        out += decompressor.decompress(packed, cap)
        while not decompressor.eof:
            out += decompressor.decompress(b"", cap)
    except condense.DamagedError as error:
        error.output = out + error.output
        raise
    return out


def file_read(packed, tmp_path):
    path = tmp_path / "in.cnd"
    path.write_bytes(packed)
    out = b""
    with condense.open(path) as file:
        try:
            while chunk := file.read(4096):
                out += chunk
        except condense.DamagedError as error:
            # The bytes the failing read gathered travel on the error.
            error.output = out + error.output
            raise
    return out


WAYS = {
    "expand": expand_whole,
    "decompress": decompress_whole,
    "expand_into": expand_into_room,
    "Expander in pieces of 7": expander_in_pieces,
    "Expander at once": expander_whole,
    "Decompressor capped at 1000": decompressor_capped,
    "open": file_read,
}


def expanded_by(way, packed, tmp_path):
    """What `way` expands `packed` to, and the DamagedError it raised or None."""
    call = WAYS[way]
    arguments = (packed, tmp_path) if call is file_read else (packed,)
    try:
        return call(*arguments), None
    except condense.DamagedError as error:
        return error.output, error


@pytest.mark.parametrize("way", WAYS)
@pytest.mark.parametrize("case", CASES)
def test_every_way_hands_out_the_bytes_and_raises_damage(case, way, tmp_path):
    packed, expected = CASES[case]()
    count = condense.expanded_size(packed)
    output, error = expanded_by(way, packed, tmp_path)
    if expected is None:
        # The flipped alice29: 2 bytes past its count, the text's own bytes
        # up to the damage.
        text = (CORPUS / "canterbury/alice29.txt").read_bytes()
        assert len(output) == count + 2 == 152091
        assert output[:10000] == text[:10000] and output != text[: len(output)]
    else:
        assert output == expected
    if len(output) > count:
        assert error is not None and error.code == 9 == condense.DamagedError.code
        assert isinstance(error, condense.Error) and not isinstance(error, EOFError)
        assert str(error) == "damaged input"
    else:
        assert error is None


def test_a_damaged_expander_stays_failed():
    packed, data = RUN_PAST_BY_59
    expander = condense.Expander()
    with pytest.raises(condense.DamagedError) as raised:
        expander.expand(packed)
    assert raised.value.output == data and not expander.eof
    assert expander.bytes_out == len(data)
    for call in (lambda: expander.expand(b""), expander.flush):
        with pytest.raises(condense.DamagedError) as again:
            call()
        assert again.value.output == b""


def tool_run(packed, tmp_path):
    (tmp_path / "in").write_bytes(packed)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    result = subprocess.run(
        [sys.executable, "-m", "condense", "U", "in", "out"],
        cwd=tmp_path, capture_output=True, env=env, timeout=60,
    )
    return result, (tmp_path / "out").read_bytes()


@pytest.mark.parametrize("case", CASES)
def test_the_tool_writes_every_byte_then_names_the_damage(case, tmp_path):
    packed, expected = CASES[case]()
    result, written = tool_run(packed, tmp_path)
    output, _ = expanded_by("expand", packed, tmp_path)
    assert written == output and (expected is None or output == expected)
    marks = condense.Expander()
    try:
        marks.expand(packed)
    except condense.DamagedError:
        pass
    dots = b"." * marks.progress_marks
    if len(output) == condense.expanded_size(packed):
        assert (result.returncode, result.stdout) == (0, b"Expanding\n" + dots + b".\n")
        assert result.stderr == b""
    else:
        assert result.returncode == 1
        assert result.stdout == b"Expanding\n" + dots + b"\n" + MESSAGE + b"\n"
        assert result.stderr == b"condense: " + MESSAGE + b"\n"
