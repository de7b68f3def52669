#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz harnesses.

Usage: make_seeds.py PATH_TO_CONDENSE_TOOL
The expand seeds are files the tool condenses from short inputs, some cut
short, padded or given a hostile header; the compress seeds are short inputs;
the symbol_model seeds are symbol sequences in the harness's modes; the
interfaces seeds are four choice bytes (pieces and told size, limit, cut,
output budget) followed by a payload, plain or condensed.
Inputs that a fuzzer found faults with are kept beside them, named found_*:
found_copy_from_just_ahead has copies whose position value puts the source a
few bytes after the bytes being written in the ring's storage.
"""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TEXT = (b"It was the best of times, it was the worst of times, it was the age of\n"
        b"wisdom, it was the age of foolishness, it was the epoch of belief.\n")


def write(harness, name, data):
    folder = os.path.join(HERE, "corpus", harness)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def condensed(tool, data):
    with tempfile.TemporaryDirectory() as tmp:
        source, target = os.path.join(tmp, "in"), os.path.join(tmp, "out")
        with open(source, "wb") as f:
            f.write(data)
        subprocess.run([tool, "S", source, target], check=True, stdout=subprocess.DEVNULL)
        with open(target, "rb") as f:
            return f.read()


def main():
    tool = sys.argv[1]
    inputs = {
        "empty": b"",
        "one_byte": b"A",
        "greeting": b"Hello, hello, hello world\n",
        "text": TEXT,
        "all_bytes": bytes(range(256)),
        "zeros": bytes(5000),
        "spaces": b" " * 300 + b"x",
        # Exactly 1024 bytes: the last item ends on a dot boundary.
        "kilobyte": (TEXT * 8)[:1024],
    }
    for name, data in inputs.items():
        write("compress", name, data)
        write("expand", name, condensed(tool, data))
    # First byte a multiple of 4: the harness repeats the rest past the window.
    write("compress", "stretched_text", b"\x04" + TEXT[:90])
    write("compress", "stretched_short", b"\x00" + b"ab")

    text = condensed(tool, TEXT)
    write("expand", "text_cut_short", text[:-3])
    write("expand", "text_padded", text + b"\xa5" * 8)
    write("expand", "text_header_raised", struct.pack("<I", len(TEXT) + 100) + text[4:])
    write("expand", "short_header", b"\x01\x00")
    write("expand", "hostile_header", b"\xff\xff\xff\xff" + bytes(range(7, 247, 15)))
    write("expand", "header_only", struct.pack("<I", 1000))

    # Choice bytes of the interfaces harness: input pieces (bits 0-2) and
    # output pieces (bits 3-5) from 0 (all at once), 1, 2, 3, 7, 61, 4096 and
    # sizes from the data, and the size told (bits 6-7: exact, one fewer, one
    # more); a limit (below 96 none; to 223 the header count + (byte & 63) - 4;
    # above, a small one); a cut of the condensed payload (below 128 drop
    # byte % 8 bytes, else keep a share of byte - 128 in 128); and a budget of
    # output space for condensing (from 128 a share of the condensed size).
    def choices(input_pieces=0, output_pieces=0, told=0, limit=0, cut=0, budget=0):
        return bytes([input_pieces | output_pieces << 3 | told << 6, limit, cut, budget])

    write("interfaces", "text_whole", choices() + TEXT)
    write("interfaces", "text_pieces_cut_in_the_middle", choices(1, 4, cut=192) + TEXT)
    write("interfaces", "text_told_one_fewer", choices(4, 5, told=1) + TEXT)
    write("interfaces", "text_told_one_more_half_budget", choices(7, 2, told=2, budget=192) + TEXT)
    write("interfaces", "condensed_cut_short", choices(4, 5, cut=3) + text[:-3])
    write("interfaces", "one_zero_byte_after_a_count", choices(1, 1) + b"\x7c\x00\x00\x00\x00")
    write("interfaces", "short_header", choices(2, 3) + b"\x01\x00")
    write("interfaces", "empty", choices())
    # Told one byte fewer, a small limit and a cut near the end: a run that
    # fails after taking input must not be held to the count of a whole one.
    write("interfaces", "told_one_fewer_small_limit_cut_near_the_end",
          choices(4, 5, told=1, limit=255, cut=255) + TEXT.replace(b"wisdom", b"wisdum"))
    # 100 bytes "a" with the count lowered to 99 runs one byte past it, into
    # a limit equal to the count.
    run = bytearray(condensed(tool, b"a" * 100))
    run[0] = 99
    write("interfaces", "damaged_run_past_the_limit", choices(6, 1, limit=132) + bytes(run))

    pairs = b"".join(struct.pack("<H", s) for s in (65, 65, 65, 0, 313, 256, 116, 115))
    # The first byte picks the mode: 4 to 7 pairs once, 0 pairs repeated,
    # 1 and 2 runs, 3 turns (a count field with the top bit set holds count - 1).
    write("symbol_model", "pairs_once", b"\x04" + pairs)
    write("symbol_model", "pairs_repeated", b"\x00" + pairs)

    def runs(items, mode=1):
        return bytes([mode]) + b"".join(struct.pack("<HH", s, 0x8000 | (n - 1)) for s, n in items)

    # Symbol 0 65,207 times: the first rebuild comes with the last coding.
    write("symbol_model", "runs_rebuild", runs([(0, 32768), (0, 32439)]))
    # One coding fewer: the root ends at the rebuild weight itself.
    write("symbol_model", "runs_at_rebuild_weight", runs([(0, 32768), (0, 32438)]))
    # Symbols 256 to 265 in turns with these shares: 208 leaves end 18 levels
    # deep and 96 leaves 19 levels deep, and the harness then codes every
    # symbol once, so codes go past 16 bits.
    shares = [304, 304, 609, 914, 1524, 2439, 3964, 6404, 10369, 16774]
    write("symbol_model", "turns_long_codes",
          runs([(256 + k, n) for k, n in enumerate(shares)], mode=3))
    # Fibonacci-like weights make a deep, lopsided tree with long codes.
    fib = [1, 1]
    while len(fib) < 20:
        fib.append(fib[-1] + fib[-2])
    write("symbol_model", "runs_deep_tree",
          runs([(256 + k, f) for k, f in enumerate(fib)] + [(300, 1), (0, 1)]))

    # modes: a choice byte (mode = byte % 3: fast, balanced, best; threads =
    # 1, 2, 3, 4 or 8 by byte / 3 % 5), then a stretch byte (a multiple of 4
    # stretches, by the byte after it: past a chunk when that is a multiple
    # of 8, else past one to four windows) and the input.
    def mode(kind, threads):
        return bytes([kind + 3 * [1, 2, 3, 4, 8].index(threads)])
    write("modes", "fast_text", mode(0, 1) + b"\x01" + TEXT)
    write("modes", "balanced_text_two_threads", mode(1, 2) + b"\x01" + TEXT)
    write("modes", "best_text_eight_threads", mode(2, 8) + b"\x01" + TEXT)
    write("modes", "best_spaces", mode(2, 1) + b"\x01" + b" " * 100 + b"x")
    write("modes", "fast_stretched_window", mode(0, 2) + b"\x00\x03" + TEXT)
    write("modes", "best_stretched_past_a_chunk_three_threads", mode(2, 3) + b"\x00\x08" + TEXT)
    write("modes", "balanced_stretched_past_a_chunk_four_threads",
          mode(1, 4) + b"\x00\x10" + bytes(range(256)))
    write("modes", "empty_input", mode(1, 1))


if __name__ == "__main__":
    main()
