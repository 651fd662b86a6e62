#!/usr/bin/env python3
"""Checks facts the documentation states against the code:
  - the number of example programs README.md and docs/usage.md give;
  - docs/usage.md's list of what the static library links (between
    <!-- static-modules: begin/end -->) against the build's pkg-config modules,
    and its Debian packages against libimagelib-dev's Depends in debian/control;
  - README.md's table of status texts (<!-- status-texts: begin/end -->) against
    imagelib/core/texts.h (every call with texts there but the original four
    loads and PNG saves is in the table), and each text against the pattern
    "Call() initialized" / "Call() failed reason !".
usage: check_docs_facts.py <source dir> [<pkg-config module>...]
(no modules: the build is not the default one and the list is not checked)"""
import pathlib
import re
import sys

# The original calls, whose texts keep their own forms.
ORIGINAL_CALLS = {"LoadRGBAFile", "LoadRGBAMemory", "SavePNGFile", "SaveBuffer32PNGFile"}
NUMBERS = {"one": 1, "two": 2, "three": 3, "four": 4, "five": 5, "six": 6, "seven": 7,
           "eight": 8, "nine": 9, "ten": 10}


def between(text, name):
    match = re.search(rf"<!-- {name}: begin -->\n(.*?)<!-- {name}: end -->", text, re.S)
    return match.group(1) if match else None


def example_count_faults(root, readme, usage):
    count = len([*root.glob("examples/*.cpp"), *root.glob("examples/*.c")])
    faults = []
    for name, text in (("README.md", readme), ("docs/usage.md", usage)):
        for word in re.findall(r"\b(\w+) (?:small|example) programs\b", text):
            if NUMBERS.get(word.lower(), count) != count:
                faults.append(f"{name} speaks of {word} programs; examples/ has {count}")
    return faults


def static_module_faults(root, usage, modules):
    listing = between(usage, "static-modules")
    if listing is None:
        return ["docs/usage.md has no static-modules list"]
    listed, packages = set(), set()
    for line in listing.splitlines():
        names, _, rest = line.partition("(")
        listed.update(re.findall(r"`([^`]+)`", names))
        packages.update(re.findall(r"`([^`]+)`", rest.partition(")")[0]))
    faults = []
    if modules and listed != set(modules):
        faults.append(f"docs/usage.md lists the modules {sorted(listed)}; the build links "
                      f"{sorted(set(modules))}")
    control = (root / "debian/control").read_text()
    dev = re.search(r"Package: libimagelib-dev\n.*?Depends: (.*?)\n(?=\S)", control, re.S)
    depends = set(re.findall(r"([a-z0-9][a-z0-9.+-]+)", dev.group(1))) if dev else set()
    for package in sorted(packages - depends):
        faults.append(f"docs/usage.md names {package}, which libimagelib-dev does not depend on")
    return faults


def status_text_faults(root, readme):
    table = between(readme, "status-texts")
    if table is None:
        return ["README.md has no status-texts table"]
    texts_h = (root / "imagelib/core/texts.h").read_text()
    defined = set(re.findall(r'"([^"]*)"', texts_h))
    faults = []
    tabled = set(re.findall(r"^\| `(\w+)` \|", table, re.M))
    for call in sorted({text.split("()")[0] for text in defined if re.match(r"\w+\(\)", text)}
                       - ORIGINAL_CALLS - tabled):
        faults.append(f"README.md's status table has no row for {call}")
    for row in table.splitlines()[2:]:
        calls = re.findall(r"`(\w+)`", row.split("|")[1])
        shown = set(re.findall(r'"([^"]*)"', row))
        for call in calls:
            mine = {text for text in defined if text.startswith(call + "()")}
            if mine != {text for text in shown if text.startswith(call + "()")}:
                faults.append(f"README.md's texts of {call} differ from texts.h: "
                              f"{sorted(mine ^ shown)}")
            for text in mine:
                if not re.fullmatch(rf"{call}\(\) (initialized|failed .+ !)", text):
                    faults.append(f"{text!r} does not follow the pattern")
    return faults


def main(source, *modules):
    root = pathlib.Path(source)
    readme = (root / "README.md").read_text()
    usage = (root / "docs/usage.md").read_text()
    faults = (example_count_faults(root, readme, usage) +
              static_module_faults(root, usage, modules) + status_text_faults(root, readme))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
