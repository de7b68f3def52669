"""expand_into's buffer: the room a stream needs, and memory it must not share
with the input."""

import pytest

import condense

DATA = b"a sentence to condense, and the same sentence to condense again. " * 30
PACKED = condense.compress(DATA)

# 61 equal bytes condense to a literal and a copy of 60. With the count lowered
# to 2 the copy begins one byte short of it and runs the most a stream can past
# it: the stream expands to the count and EXPAND_MARGIN bytes, and is damaged.
RUN = b"z" * 61
PAST_THE_COUNT = (2).to_bytes(4, "little") + condense.compress(RUN)[4:]


def test_a_last_copy_runs_past_the_count_by_the_margin_at_most():
    count = condense.expanded_size(PAST_THE_COUNT)
    assert count == 2 and count + condense.EXPAND_MARGIN == len(RUN)
    with pytest.raises(condense.DamagedError) as raised:
        condense.expand(PAST_THE_COUNT)
    assert raised.value.output == RUN


@pytest.mark.parametrize(
    "capacity, written",
    [
        (len(RUN), None),  # the count and the margin: all of it, then damaged
        (len(RUN) - 1, len(RUN) - 1),  # one byte less: filled, then refused
        (2, 2),  # the count alone: filled, then refused
        (1, 0),  # below the count: refused before anything is written
    ],
)
def test_the_room_around_the_two_bounds(capacity, written):
    buffer = bytearray(capacity)
    if written is None:
        with pytest.raises(condense.DamagedError) as raised:
            condense.expand_into(PAST_THE_COUNT, buffer)
        assert raised.value.output == RUN and buffer == RUN
        return
    with pytest.raises(condense.OutputTooSmallError) as raised:
        condense.expand_into(PAST_THE_COUNT, buffer)
    assert raised.value.output == RUN[:written]
    assert buffer[:written] == RUN[:written]


def in_one_buffer(out_at, out_size):
    """A bytearray holding PACKED at offset len(DATA), and views of the input
    and of `out_size` bytes from `out_at` in it."""
    memory = bytearray(len(DATA)) + bytearray(PACKED) + bytearray(len(DATA))
    view = memoryview(memory)
    return memory, view[len(DATA) : len(DATA) + len(PACKED)], view[out_at : out_at + out_size]


IN_AT = len(DATA)

OVERLAPPING = {
    "the same memory": (IN_AT, len(DATA)),
    "from the middle of the input": (IN_AT + len(PACKED) // 2, len(DATA)),
    "from the input's last byte": (IN_AT + len(PACKED) - 1, len(DATA)),
    "ending at the input's first byte": (IN_AT + 1 - len(DATA), len(DATA)),
}


@pytest.mark.parametrize("out_at, out_size", OVERLAPPING.values(), ids=OVERLAPPING.keys())
def test_buffers_that_share_memory_are_refused(out_at, out_size):
    memory, data, buffer = in_one_buffer(out_at, out_size)
    before = bytes(memory)
    with pytest.raises(condense.InvalidArgumentError):
        condense.expand_into(data, buffer)
    assert memory == before


def test_the_very_same_buffer_is_refused():
    buffer = bytearray(PACKED) + bytearray(len(DATA))
    with pytest.raises(condense.InvalidArgumentError):
        condense.expand_into(buffer, buffer)
    assert buffer[: len(PACKED)] == PACKED


@pytest.mark.parametrize("out_at", [0, IN_AT + len(PACKED)], ids=["before", "after"])
def test_buffers_side_by_side_in_one_object_work(out_at):
    memory, data, buffer = in_one_buffer(out_at, len(DATA))
    assert condense.expand_into(data, buffer) == len(DATA)
    assert buffer == DATA
    assert memory[IN_AT : IN_AT + len(PACKED)] == PACKED
