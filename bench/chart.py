#!/usr/bin/env python3
"""Draws the benchmark's ratios as an SVG: per peer, the median of the library's
time over the peer's for each kind of picture, with the line at 1 (below it the
library is faster).

Usage: chart.py RATIOS.tsv CHART.svg   (lines: peer TAB kind TAB ratio)
"""
import statistics
import sys
from collections import defaultdict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def main():
    table, svg = sys.argv[1], sys.argv[2]
    ratios = defaultdict(list)
    for line in open(table, encoding="utf-8"):
        peer, kind, ratio = line.rstrip("\n").split("\t")
        ratios[(peer, kind)].append(float(ratio))
    peers = sorted({p for p, _ in ratios})
    kinds = sorted({k for _, k in ratios})
    width = 0.8 / len(kinds)
    figure, axes = plt.subplots(figsize=(11, 5))
    for i, kind in enumerate(kinds):
        xs = [p + (i - (len(kinds) - 1) / 2) * width for p in range(len(peers))]
        ys = [statistics.median(ratios[(peer, kind)]) if (peer, kind) in ratios else 0 for peer in peers]
        bars = axes.bar(xs, ys, width, label=kind)
        axes.bar_label(bars, labels=[f"{y:.2f}" if y else "" for y in ys], fontsize=7, rotation=90, padding=2)
    axes.axhline(1.0, color="black", linewidth=0.8)
    axes.set_xticks(range(len(peers)))
    axes.set_xticklabels(peers, rotation=20, ha="right")
    axes.set_ylabel("library time / peer time (median)")
    axes.set_title("The library against each peer, per kind of picture (below 1: the library is faster)")
    axes.legend(fontsize=8, ncol=2)
    figure.tight_layout()
    # No date in the file, so that a run changes it only where the figures change.
    figure.savefig(svg, format="svg", metadata={"Date": None})


if __name__ == "__main__":
    main()
