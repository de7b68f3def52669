"""The measured part of docs/BENCHMARKS.md: machine, table, standing and plots.

The page keeps it between BEGIN and END; everything else on the page is
written by hand and left as it is.
"""
import re

BEGIN = "<!-- Written by scripts/bench/report.py from here: edit the script, not this text. -->"
END = "<!-- Written by scripts/bench/report.py up to here. -->"


def speeds(set_rows):
    """Ratio and MB/s (input bytes, 10^6 a second) of each tool on one set."""
    return [dict(tool=r["tool"], ratio=r["bytes"] / r["packed"],
                 condense_mbs=r["bytes"] / r["condense_s"] / 1e6,
                 expand_mbs=r["bytes"] / r["expand_s"] / 1e6) for r in set_rows]


def _table(sets, rows):
    lines = ["| set | tool | ratio | condense MB/s | expand MB/s |", "|---|---|---:|---:|---:|"]
    for s in sets:
        for r in speeds([r for r in rows if r["set"] == s["name"]]):
            cells = [s["name"], r["tool"], f"{r['ratio']:.3f}", f"{r['condense_mbs']:.1f}",
                     f"{r['expand_mbs']:.1f}"]
            if r["tool"] == "condense":
                cells = [f"**{c}**" for c in cells]
            lines.append("| " + " | ".join(cells) + " |")
    return lines


def _span(by_set, digits=2, unit="", after_high=""):
    """'LOW (set) to HIGH (set)' of a {set: value} map, or one figure when all are alike."""
    low_set, high_set = min(by_set, key=by_set.get), max(by_set, key=by_set.get)
    low, high = (f"{by_set[s]:.{digits}f}{unit}" for s in (low_set, high_set))
    if low == high:
        return f"{low}{after_high}"
    return f"{low} ({low_set}) to {high}{after_high} ({high_set})"


def _listed(names):
    return names[0] if len(names) == 1 else ", ".join(names[:-1]) + " and " + names[-1]


def _standing(sets, rows):
    """Sentences comparing condense with gzip -6 (and the peers that beat it outright) on every set."""
    def row(set_name, tool):
        return next(r for r in rows if r["set"] == set_name and r["tool"] == tool)

    def over_gzip(column):
        return {n: row(n, "condense")[column] / row(n, "gzip -6")[column] for n in names}

    names = [s["name"] for s in sets]
    size_over_gzip = over_gzip("packed")
    if all(v > 1 for v in size_over_gzip.values()):
        also = (", and less even than gzip -1" if all(
            row(n, "condense")["packed"] > row(n, "gzip -1")["packed"] for n in names) else "")
        larger = {n: 100 * (v - 1) for n, v in size_over_gzip.items()}
        size = (f"condense packs less than gzip -6 on every set{also}: its output is "
                f"{_span(larger, 0, '%')} larger than gzip -6's.")
    else:
        size = f"condense's output is {_span(size_over_gzip)} times the size of gzip -6's."
    speed = (f"Condensing takes {_span(over_gzip('condense_s'), after_high=' times')} as long as "
             f"gzip -6 by the clock, and expanding {_span(over_gzip('expand_s'), after_high=' times')} "
             f"as long as gzip -d on gzip -6's output.")
    peers = sorted({r["tool"] for r in rows} - {"condense"}, key=[r["tool"] for r in rows].index)
    ahead = [p for p in peers if all(row(n, p)["packed"] < row(n, "condense")["packed"]
                                     and row(n, p)["condense_s"] < row(n, "condense")["condense_s"]
                                     and row(n, p)["expand_s"] < row(n, "condense")["expand_s"]
                                     for n in names)]
    outright = (f" {_listed(ahead)} {'packs' if len(ahead) == 1 else 'pack'} smaller and "
                f"{'runs' if len(ahead) == 1 else 'run'} faster both ways on every set." if ahead else "")
    return (f"{size} {speed}{outright} condense is the tool of its own format: the one to make and read "
            f"condensed files with, not the one to pick for packing other data small or fast.")


def section(machine_lines, commit, day, sets, rows, images_dir):
    rounds = sorted({s["rounds"] for s in sets}, reverse=True)
    by_rounds = "; ".join(
        f"{r} round{'s' if r != 1 else ''} for {_listed([s['name'] for s in sets if s['rounds'] == r])}"
        for r in rounds)
    lines = [BEGIN, "", f"Measured on {day} with condense at commit {commit}; medians of "
             f"interleaved rounds ({by_rounds}).", ""]
    lines += [f"- {m}" for m in machine_lines]
    lines += ["", *_table(sets, rows), "", _standing(sets, rows), "", "### One plot per set", "",
              "Ratio against condensing speed on the left, against expanding speed on the right; "
              "condense is the red star, each peer a blue dot with its name.", ""]
    for s in sets:
        lines += [f"#### {s['name']}: {s['files']} file{'s' if s['files'] != 1 else ''}, "
                  f"{s['bytes']:,} bytes", "",
                  f"![{s['name']} set: ratio against condensing and expanding speed, condense marked]"
                  f"({images_dir}/{s['name']}.svg)", ""]
    lines.append(END)
    return "\n".join(lines)


def splice(path, text):
    with open(path) as f:
        old = f.read()
    pattern = re.compile(re.escape(BEGIN) + ".*?" + re.escape(END), re.S)
    if not pattern.search(old):
        raise SystemExit(f"{path} has no report markers; add these two lines where the results go:\n"
                         f"{BEGIN}\n{END}")
    with open(path, "w") as f:
        f.write(pattern.sub(lambda _: text, old, count=1))
