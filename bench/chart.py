#!/usr/bin/env python3
"""Draws the benchmark's ratios as an SVG: one bar per peer and kind of picture,
the median of the library's time over the peer's, with the line at 1 (left of it
the library is faster). Bars are grouped and coloured by peer, each labelled with
its kind, so that no two share a colour in one legend.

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
    colours = plt.get_cmap("tab20").colors
    labels, values, bar_colours, ys = [], [], [], []
    y = 0.0
    for i, peer in enumerate(peers):
        for kind in sorted(k for p, k in ratios if p == peer):
            labels.append(f"{peer}: {kind}")
            values.append(statistics.median(ratios[(peer, kind)]))
            bar_colours.append(colours[i % len(colours)])
            ys.append(y)
            y += 1
        y += 0.6  # a gap between peers
    figure, axes = plt.subplots(figsize=(10, 1.2 + 0.24 * y))
    bars = axes.barh(ys, values, 0.8, color=bar_colours)
    axes.bar_label(bars, labels=[f"{v:.2f}" for v in values], fontsize=7, padding=2)
    axes.axvline(1.0, color="black", linewidth=0.8)
    axes.set_yticks(ys)
    axes.set_yticklabels(labels, fontsize=7)
    axes.invert_yaxis()
    axes.set_ylim(y - 0.4, -0.8)
    axes.set_xlabel("library time / peer time (median over the pictures of the kind)")
    axes.set_title("The library against each peer, per kind of picture (left of 1: the library is faster)",
                   fontsize=9)
    figure.tight_layout()
    # No date in the file, so that a run changes it only where the figures change.
    figure.savefig(svg, format="svg", metadata={"Date": None})


if __name__ == "__main__":
    main()
