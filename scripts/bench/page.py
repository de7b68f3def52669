"""The measured part of docs/BENCHMARKS.md: machine, table, standing and plots.

The page keeps it between BEGIN and END; everything else on the page is
written by hand and left as it is.
"""
import re

from measure import MODES, THREADS

BEGIN = "<!-- Written by scripts/bench/report.py from here: edit the script, not this text. -->"
END = "<!-- Written by scripts/bench/report.py up to here. -->"


def is_condense(tool):
    return tool.split()[0] == "condense"


def speeds(set_rows):
    """Ratio, MB/s (input bytes, 10^6 a second) and peak MiB of each tool on one set."""
    return [dict(tool=r["tool"], ratio=r["bytes"] / r["packed"],
                 condense_mbs=r["bytes"] / r["condense_s"] / 1e6,
                 expand_mbs=r["bytes"] / r["expand_s"] / 1e6, peak_mib=r["condense_peak_mib"])
            for r in set_rows]


def _table(sets, rows):
    lines = ["| set | tool | ratio | condense MB/s | expand MB/s | peak MiB |",
             "|---|---|---:|---:|---:|---:|"]
    for s in sets:
        for r in speeds([r for r in rows if r["set"] == s["name"]]):
            cells = [s["name"], r["tool"], f"{r['ratio']:.3f}", f"{r['condense_mbs']:.1f}",
                     f"{r['expand_mbs']:.1f}", f"{r['peak_mib']:.1f}"]
            if is_condense(r["tool"]):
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
    """Sentences on condense against gzip -6, its modes against condense without options,
    and the peers that beat every condense row outright on every set."""
    names = [s["name"] for s in sets]

    def row(set_name, tool):
        return next(r for r in rows if r["set"] == set_name and r["tool"] == tool)

    def over(tool, base, column, scale=1):
        return {n: scale * row(n, tool)[column] / row(n, base)[column] for n in names}

    size_over_gzip = over("condense", "gzip -6", "packed")
    if all(v > 1 for v in size_over_gzip.values()):
        also = (", and less even than gzip -1" if all(
            row(n, "condense")["packed"] > row(n, "gzip -1")["packed"] for n in names) else "")
        larger = {n: 100 * (v - 1) for n, v in size_over_gzip.items()}
        size = (f"condense without options packs less than gzip -6 on every set{also}: its output is "
                f"{_span(larger, 0, '%')} larger than gzip -6's.")
    else:
        size = f"condense's output is {_span(size_over_gzip)} times the size of gzip -6's."
    speed = (f"Condensing takes {_span(over('condense', 'gzip -6', 'condense_s'), after_high=' times')} "
             f"as long as gzip -6 by the clock, and expanding "
             f"{_span(over('condense', 'gzip -6', 'expand_s'), after_high=' times')} "
             f"as long as gzip -d on gzip -6's output.")
    modes = "; ".join(
        f"`{m}` writes {_span(over(f'condense {m}', 'condense', 'packed', 100), 1, '%')} of its bytes in "
        f"{_span(over(f'condense {m}', 'condense', 'condense_s'), after_high=' times')} its time, "
        f"{_span(over(f'condense {m} --threads={THREADS}', 'condense', 'condense_s'), after_high=' times')}"
        f" with {THREADS} threads" for m in MODES)
    condense_rows = [t for t in dict.fromkeys(r["tool"] for r in rows) if is_condense(t)]
    peers = [t for t in dict.fromkeys(r["tool"] for r in rows) if not is_condense(t)]
    ahead = [p for p in peers if all(row(n, p)[c] < min(row(n, t)[c] for t in condense_rows)
                                     for n in names for c in ("packed", "condense_s", "expand_s"))]
    outright = (f" {_listed(ahead)} {'packs' if len(ahead) == 1 else 'pack'} smaller and "
                f"{'runs' if len(ahead) == 1 else 'run'} faster both ways than condense in any mode "
                f"on every set." if ahead else "")
    return (f"{size} {speed} Against condense without options, {modes}.{outright} condense is the "
            f"tool of its own format: the one to make and read condensed files with, not the one to "
            f"pick for packing other data small or fast.")


def section(machine_lines, commit, sets, rows, images_dir):
    rounds = sorted({s["rounds"] for s in sets}, reverse=True)
    by_rounds = "; ".join(
        f"{r} round{'s' if r != 1 else ''} for {_listed([s['name'] for s in sets if s['rounds'] == r])}"
        for r in rounds)
    lines = [BEGIN, "", f"Measured with condense at commit {commit}; medians of "
             f"interleaved rounds ({by_rounds}).", ""]
    lines += [f"- {m}" for m in machine_lines]
    lines += ["", *_table(sets, rows), "", _standing(sets, rows), "", "### One plot per set", "",
              "Ratio against condensing speed on the left, against expanding speed on the right; "
              f"each condense row is a red star labelled with its mode (×{THREADS}: with {THREADS} "
              f"threads; on the right a mode's one- and {THREADS}-thread rows, which expand the same "
              "file, share one label), each peer a blue dot with its name.", ""]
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
