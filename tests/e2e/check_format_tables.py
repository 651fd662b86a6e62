#!/usr/bin/env python3
"""The README's two format tables hold the rows of cmake/formats.cmake: the
saving table one line per written format, by its extensions, and the reading
table one line per read format, named by its row or an extension.

Usage: check_format_tables.py README.md formats.tsv
"""
import re
import sys


def tables(readme):
    """The README's tables, each a list of rows of cells, by their first header cell."""
    found, current = {}, None
    for line in open(readme, encoding="utf-8"):
        if not line.startswith("|"):
            current = None
            continue
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if current is None:
            current = found.setdefault(cells[0], [])
        elif not set(cells[0]) <= set("-: "):
            current.append(cells)
    return found


def main():
    readme, formats = sys.argv[1:3]
    rows = [line.rstrip("\n").split("\t") for line in open(formats) if not line.startswith("#")]
    every = {name: extensions.split() for name, _, _, _, _, extensions in rows}
    reads = [name for name, _, _, read, _, _ in rows if read == "1"]
    writes = [name for name, _, _, _, written, _ in rows if written == "1"]
    found = tables(readme)
    problems = []

    saved = {ext for cells in found["Extension"] for ext in re.findall(r"`\.(\w+)`", cells[0])}
    wanted = {ext for name in writes for ext in every[name]}
    if saved != wanted:
        problems.append(f"the saving table's extensions {sorted(saved)} are not {sorted(wanted)}")

    named = [set(re.findall(r"\w+", cells[0].lower())) for cells in found["Format"]]
    for name in reads:
        if not any(tokens & {name, *every[name]} for tokens in named):
            problems.append(f"the reading table has no line for {name}")
    if len(named) != len(reads):
        problems.append(f"the reading table has {len(named)} lines for {len(reads)} formats")

    for problem in problems:
        print("check_format_tables: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
