"""pandas reads and writes CSV through condense.open's text files."""

import subprocess

import pytest

import condense
from conftest import require

pd = require("pandas", "python3-pandas")


@pytest.fixture
def frame():
    """Rows whose quoted fields hold commas, quotes, line ends ("\\r\\n"
    too, which only newline="" keeps) and letters beyond ASCII."""
    rows = 3000
    return pd.DataFrame({
        "id": range(rows),
        "name": [f"name {n}, “quoted” \"{n % 7}\"" for n in range(rows)],
        "note": ["two\nlines" if n % 5 == 0 else "cr lf\r\nend" if n % 5 == 1 else "é ü ß"
                 for n in range(rows)],
        "value": [n / 8 for n in range(rows)],
    })


def test_read_csv_of_a_file_the_tool_condensed(tmp_path, tool, frame):
    plain = tmp_path / "table.csv"
    frame.to_csv(plain, index=False, encoding="utf-8")
    subprocess.run([tool, "S", plain, tmp_path / "table.csv.cnd"], check=True)
    with condense.open(tmp_path / "table.csv.cnd", "rt", encoding="utf-8", newline="") as f:
        back = pd.read_csv(f)
    pd.testing.assert_frame_equal(back, frame)


def test_to_csv_read_back_by_the_tool(tmp_path, tool, frame):
    with condense.open(tmp_path / "table.csv.cnd", "wt", encoding="utf-8", newline="") as f:
        frame.to_csv(f, index=False)
    subprocess.run([tool, "U", tmp_path / "table.csv.cnd", tmp_path / "table.csv"], check=True)
    expanded = (tmp_path / "table.csv").read_bytes()
    assert expanded == frame.to_csv(index=False).encode("utf-8")
    assert condense.expand((tmp_path / "table.csv.cnd").read_bytes()) == expanded
    pd.testing.assert_frame_equal(pd.read_csv(tmp_path / "table.csv"), frame)
