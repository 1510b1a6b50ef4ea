#!/usr/bin/env python3
"""Draws docs/perf.png from the two tables `make bench` writes.

Left: throughput against input size for the searches (this library and its
glibc peers), from the markdown table of run.py. Right: bars for the
regular-expression patterns of grep_compare.py (nemgrep -c, grep -c -P and
grep -c -E, whole runs), in MB/s of haystack.

usage: plot_perf.py --table TABLE.md --grep GREP.json --out PNG
"""
import argparse
import json
import re
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

# Groups of the benchmark table drawn on the left, with the peer drawn
# beside each.
SEARCHES = [
    ("nemsFindC_8u", "glibc:memchr"),
    ("nemsFind_8u needle=8", "glibc:memmem"),
    ("nemsFind_8u needle=32", "glibc:memmem"),
    ("nemsFindCAny_8u set=16", "glibc:strcspn"),
]
UNITS = {"B": 1, "KiB": 1 << 10, "MiB": 1 << 20}


def read_table(path):
    """(group, peer) -> sorted [(size, nemch GB/s, peer GB/s)]."""
    rows = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) < 6 or not re.match(r"^\d+ (B|KiB|MiB)$", cells[1]):
                continue
            number, unit = cells[1].split()
            size = int(number) * UNITS[unit]
            try:
                ours, peer = float(cells[2]), float(cells[4])
            except ValueError:
                continue
            rows.setdefault((cells[0], cells[3]), []).append((size, ours, peer))
    return {k: sorted(v) for k, v in rows.items()}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--table", required=True)
    ap.add_argument("--grep", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()

    table = read_table(args.table)
    with open(args.grep, encoding="utf-8") as f:
        grep_rows = json.load(f)

    fig, (left, right) = plt.subplots(1, 2, figsize=(15, 6.5), gridspec_kw={"width_ratios": [1, 1.3]})
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    drawn = 0
    for i, (group, peer) in enumerate(SEARCHES):
        points = table.get((group, peer))
        if not points:
            continue
        c = colours[i % len(colours)]
        sizes = [p[0] for p in points]
        left.plot(sizes, [p[1] for p in points], "-o", color=c, label=f"{group}")
        left.plot(sizes, [p[2] for p in points], "--", color=c, alpha=0.6, label=f"  {peer}")
        drawn += 1
    left.set_xscale("log", base=2)
    left.set_xlabel("input size (bytes)")
    left.set_ylabel("GB/s")
    left.set_title("Searches: nemch (solid) against glibc (dashed)")
    left.grid(True, alpha=0.3)
    if drawn:
        left.legend(fontsize=8)

    labels, series = [], {"nemgrep -c": [], "grep -c -P": [], "grep -c -E": []}
    for r in grep_rows:
        pattern = r["pattern"]
        if not pattern.isascii():
            # The plot's font has no Cyrillic or Chinese letters.
            pattern = f"{len(pattern)}-letter non-ASCII literal"
        elif len(pattern) > 30:
            pattern = pattern[:28] + "..."
        hay = r["haystack"].rsplit("/", 1)[-1].split(".")[0]
        labels.append(f"{pattern}{' (-i)' if r['options'] else ''}  [{hay}]")
        mb = r["bytes"] / 1e6
        series["nemgrep -c"].append(mb / r["nemgrep_s"])
        series["grep -c -P"].append(mb / r["grep_P_s"])
        series["grep -c -E"].append(mb / r["grep_E_s"])
    width = 0.27
    for k, (name, values) in enumerate(series.items()):
        right.barh([y + (k - 1) * width for y in range(len(labels))], values, height=width, label=name)
    right.set_yticks(range(len(labels)))
    right.set_yticklabels(labels, fontsize=7)
    right.invert_yaxis()
    right.set_xlabel("MB/s of haystack, whole runs (start-up included)")
    right.set_title("Patterns: nemgrep against GNU grep")
    right.grid(True, axis="x", alpha=0.3)
    right.legend(fontsize=8)

    fig.tight_layout()
    fig.savefig(args.out, dpi=110)
    print(f"wrote {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
