"""Names in `python -m condense`'s error lines, quoted both ways as the tool
quotes them: with backslash escapes, and for Windows, where the backslash
separates names, between double quotes with it left as it is. (The tool on
this system is compared with in test_tool.py.)"""

import pytest

from condense._error_line import quoted

CASES = [
    # name, shown with backslash escapes, shown for Windows
    (b"report.txt", b"'report.txt'", b'"report.txt"'),
    (b"C:\\Users\\me\\new\\tab.txt", b"'C:\\\\Users\\\\me\\\\new\\\\tab.txt'", b'"C:\\Users\\me\\new\\tab.txt"'),
    (b"folder\\", b"'folder\\\\'", b'"folder\\"'),
    (b"O'Brien", b"'O\\'Brien'", b'"O\'Brien"'),
    (b'say "hi"', b"'say \"hi\"'", b'"say <22>hi<22>"'),
    (b"x<0a>", b"'x<0a>'", b'"x<3c>0a>"'),
    (b"new\nline\ttab\r", b"'new\\nline\\ttab\\r'", b'"new<0a>line<09>tab<0d>"'),
    (b"esc\x1b del\x7f", b"'esc\\x1b del\\x7f'", b'"esc<1b> del<7f>"'),
    ("café €".encode(), "'café €'".encode(), '"café €"'.encode()),
    (b"invalid \xff override \xe2\x80\xae", b"'invalid \\xff override \\xe2\\x80\\xae'",
     b'"invalid <ff> override <e2><80><ae>"'),
]


@pytest.mark.parametrize("name, posix, windows", CASES)
def test_both_ways(name, posix, windows):
    assert quoted(name, windows=False) == posix
    assert quoted(name, windows=True) == windows
    assert quoted(name.decode("utf-8", "surrogateescape"), windows=True) == windows
