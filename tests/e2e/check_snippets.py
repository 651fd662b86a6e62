"""Checks that the code blocks of the documentation are the example programs.
A block marked with a line <!-- example: examples/NAME.cpp --> right before its
```cpp (```c for a .c file) fence must equal that file; every examples/*.cpp and
examples/*.c must be shown somewhere.
usage: check_snippets.py <source dir> <markdown file>..."""
import pathlib
import re
import sys

MARKED_BLOCK = re.compile(r"<!-- example: (\S+) -->\n```(?:cpp|c)\n(.*?)```\n", re.S)


def main(source, *documents):
    root = pathlib.Path(source)
    shown, faults = set(), []
    for document in documents:
        text = (root / document).read_text()
        for name, block in MARKED_BLOCK.findall(text):
            shown.add(name)
            if (root / name).read_text() != block:
                faults.append(f"{document}: the block for {name} differs from the file")
    programs = [*(root / "examples").glob("*.cpp"), *(root / "examples").glob("*.c")]
    for program in sorted(programs):
        name = program.relative_to(root).as_posix()
        if name not in shown:
            faults.append(f"{name} is shown in no document")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
