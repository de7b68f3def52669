"""Draws one set's figure: ratio against condensing speed and against expanding speed.

Every condense row is a red star labelled in bold with its mode ("condense"
for none, "×4" for four threads), every peer a blue dot with its name beside
it; labels are placed where they cover no other label or point.
"""
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after the back end is chosen)
import matplotlib.ticker  # noqa: E402

# SVG with its text kept as text and no date or random ids: a rerun on the
# same figures writes the same file, and the file holds nothing but the plot.
matplotlib.rcParams["svg.fonttype"] = "none"
matplotlib.rcParams["svg.hashsalt"] = "condense"

CONDENSE_COLOUR = "#c0102a"
PEER_COLOUR = "#3b6aa0"

# Offsets (in points) tried in turn for a label, with the alignment each needs.
_PLACES = [(dx * scale, dy * scale, ha, va)
           for scale in (1, 2, 3)
           for dx, dy, ha, va in ((7, 0, "left", "center"), (-7, 0, "right", "center"),
                                  (0, 7, "center", "bottom"), (0, -7, "center", "top"),
                                  (6, 6, "left", "bottom"), (-6, 6, "right", "bottom"),
                                  (6, -6, "left", "top"), (-6, -6, "right", "top"))]


def _overlap(a, b):
    width = min(a.x1, b.x1) - max(a.x0, b.x0)
    height = min(a.y1, b.y1) - max(a.y0, b.y0)
    return max(width, 0) * max(height, 0)


def _mode(tool, with_threads):
    """'condense --best --threads=4' -> '--best ×4' (or '--best'); 'condense' alone stays."""
    options = tool.split()[1:]
    mode = " ".join(o for o in options if not o.startswith("--threads=")) or "condense"
    threads = [o.split("=")[1] for o in options if o.startswith("--threads=")]
    return f"{mode} ×{threads[0]}" if with_threads and threads else mode


def _place_labels(axes, points, renderer):
    """points: (x, y, text or None, is_condense); condense's labels are placed first, and a
    label set further off than the nearest places gets a thin line to its point."""
    taken = []
    for x, y, _, is_condense in points:  # the markers themselves
        centre = axes.transData.transform((x, y))
        half = 9 if is_condense else 5
        taken.append(matplotlib.transforms.Bbox.from_extents(
            centre[0] - half, centre[1] - half, centre[0] + half, centre[1] + half))
    frame = axes.get_window_extent(renderer)
    for x, y, text, is_condense in sorted(points, key=lambda p: not p[3]):
        if text is None:
            continue
        best = None
        colour = CONDENSE_COLOUR if is_condense else "#202020"
        for dx, dy, ha, va in _PLACES:
            offset = (dx + (6 if is_condense and dx else 0), dy)
            label = axes.annotate(text, (x, y), xytext=offset, textcoords="offset points", ha=ha, va=va,
                                  fontsize=10 if is_condense else 9,
                                  fontweight="bold" if is_condense else "normal",
                                  color=colour)
            box = label.get_window_extent(renderer)
            outside = box.width * box.height - _overlap(box, frame)
            cost = sum(_overlap(box, other) for other in taken) + 4 * outside
            if best is None or cost < best[0]:
                if best is not None:
                    best[1].remove()
                best = (cost, label, box, offset)
            else:
                label.remove()
            if cost == 0:
                break
        taken.append(best[2])
        if max(map(abs, best[3])) > 7:
            axes.annotate("", (x, y), xytext=best[3], textcoords="offset points",
                          arrowprops=dict(arrowstyle="-", color=colour, linewidth=0.6,
                                          shrinkA=1, shrinkB=7 if is_condense else 4))


def _panel(axes, results, speed_of, title, same_file_once):
    """With same_file_once, a mode's rows that wrote the same bytes (the one-thread and the
    four-thread run) carry one label: they are one file, expanded alike."""
    points = []
    for r in results:
        is_condense = r["tool"].split()[0] == "condense"
        x, y = speed_of(r), r["ratio"]
        axes.scatter([x], [y], marker="*" if is_condense else "o", s=160 if is_condense else 45,
                     color=CONDENSE_COLOUR if is_condense else PEER_COLOUR,
                     edgecolors="black" if is_condense else "none", linewidths=0.6,
                     zorder=3 if is_condense else 2)
        label = _mode(r["tool"], not same_file_once) if is_condense else r["tool"]
        if any(p[2] == label and p[1] == y for p in points):
            label = None
        points.append((x, y, label, is_condense))
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    axes.set_xscale("log")
    # Plain numbers at 1, 2 and 5 of each decade read better than powers of ten.
    axes.xaxis.set_major_locator(matplotlib.ticker.LogLocator(subs=(1, 2, 5)))
    axes.xaxis.set_major_formatter(matplotlib.ticker.FuncFormatter(lambda v, _: f"{v:g}"))
    axes.xaxis.set_minor_formatter(matplotlib.ticker.NullFormatter())
    axes.set_xlim(min(xs) / 2.2, max(xs) * 2.2)
    spread = max(ys) - min(ys) or 1
    axes.set_ylim(min(ys) - 0.12 * spread, max(ys) + 0.12 * spread)
    axes.set_title(title, fontsize=11)
    axes.set_ylabel("ratio (input size / output size)")
    axes.grid(True, which="both", color="#dddddd", linewidth=0.6)
    axes.set_axisbelow(True)
    return points


def draw(path, set_name, files, size_bytes, results, rounds, commit):
    """results: dicts with tool, ratio, condense_mbs and expand_mbs."""
    figure, (left, right) = plt.subplots(1, 2, figsize=(11, 4.6), dpi=100)
    figure.suptitle(f"{set_name} set: {files} file{'s' if files != 1 else ''}, {size_bytes / 1e6:.1f} MB condensed as one input",
                    fontsize=13, fontweight="bold")
    left_points = _panel(left, results, lambda r: r["condense_mbs"], "ratio against condensing speed",
                         same_file_once=False)
    left.set_xlabel("condensing speed, MB of input per second (log scale)")
    right_points = _panel(right, results, lambda r: r["expand_mbs"], "ratio against expanding speed",
                          same_file_once=True)
    right.set_xlabel("expanding speed, MB of output per second (log scale)")
    figure.text(0.5, 0.01, f"higher is smaller output, further right is faster; median wall time of "
                f"{rounds} interleaved round{'s' if rounds != 1 else ''}; ×N: with --threads=N; "
                f"condense at commit {commit}",
                ha="center", fontsize=8.5, color="#505050")
    figure.tight_layout(rect=(0, 0.03, 1, 1))
    figure.canvas.draw()  # labels are placed on the final layout, in pixels
    renderer = figure.canvas.get_renderer()
    _place_labels(left, left_points, renderer)
    _place_labels(right, right_points, renderer)
    figure.savefig(path, format="svg", metadata={"Date": None})
    plt.close(figure)
