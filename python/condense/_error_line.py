"""Lines on standard error in the tool's "condense: ..." form, with names from
the command line quoted so that none of their bytes can break the line or
reach the terminal as a control."""

import os

_ESCAPES = {
    ord("\n"): b"\\n",
    ord("\r"): b"\\r",
    ord("\t"): b"\\t",
    ord("'"): b"\\'",
    ord("\\"): b"\\\\",
}
_SHORTEST = (0, 0, 0x80, 0x800, 0x10000)


def _printable_character_length(name, at):
    """The length of the well-formed UTF-8 character at name[at], when it is
    printable and cannot change how the rest of the line is shown; else 0."""
    lead = name[at]
    if 0xC2 <= lead <= 0xDF:
        length, code = 2, lead & 0x1F
    elif 0xE0 <= lead <= 0xEF:
        length, code = 3, lead & 0x0F
    elif 0xF0 <= lead <= 0xF4:
        length, code = 4, lead & 0x07
    else:
        return 0
    for byte in name[at + 1 : at + length]:
        if byte & 0xC0 != 0x80:
            return 0
        code = code << 6 | (byte & 0x3F)
    if at + length > len(name):
        return 0
    well_formed = _SHORTEST[length] <= code <= 0x10FFFF and not 0xD800 <= code <= 0xDFFF
    # C1 controls, line and paragraph separators, and the marks and overrides
    # that reorder text on screen are escaped.
    shown_as_is = (
        code >= 0xA0
        and code not in (0x2028, 0x2029, 0x061C, 0x200E, 0x200F)
        and not 0x202A <= code <= 0x202E
        and not 0x2066 <= code <= 0x2069
    )
    return length if well_formed and shown_as_is else 0


# On Windows, where the backslash separates the names in a path, it is shown
# as it is; a double quote and '<', which no Windows name holds, are escaped.
_WINDOWS_ESCAPED = (ord('"'), ord("<"))


def quoted(name, windows=os.name == "nt"):
    """`name` (a str from the command line, or bytes) as the tool shows it.

    Between single quotes, with its bytes escaped where they are not
    printable and a quote or backslash preceded by a backslash; or, for
    Windows, between double quotes, the backslash and single quote as they
    are and every byte not shown as it is (a double quote and '<' too) as
    <HH>, so that every name a Windows system holds reads as typed."""
    raw = os.fsencode(name)
    quote = b'"' if windows else b"'"
    out, at = bytearray(quote), 0
    while at < len(raw):
        byte = raw[at]
        length = _printable_character_length(raw, at) if byte >= 0x80 else 0
        if length:
            out += raw[at : at + length]
            at += length
            continue
        if windows:
            if 0x20 <= byte < 0x7F and byte not in _WINDOWS_ESCAPED:
                out.append(byte)
            else:
                out += b"<%02x>" % byte
        elif byte in _ESCAPES:
            out += _ESCAPES[byte]
        elif 0x20 <= byte < 0x7F:
            out.append(byte)
        else:
            out += b"\\x%02x" % byte
        at += 1
    return bytes(out + quote)


def write_to_standard_error(text):
    """Writes `text` (bytes); a failure is ignored, as there is nowhere left
    to report it."""
    view = memoryview(text)
    try:
        while view:
            view = view[os.write(2, view) :]
    except OSError:
        pass


def report_cannot(action, path, detail, error):
    """"condense: cannot <action> <path quoted><detail>: <reason>" for the OSError."""
    line = b"condense: cannot " + action.encode() + b" " + quoted(path) + detail.encode()
    write_to_standard_error(line + b": " + os.strerror(error.errno).encode() + b"\n")
