"""What the fixture generators (make_*_fixtures.py) share: the output folder, the
tools they run, the source pictures they draw and the tables they write.

Every generator takes the folder it writes as its first argument."""
import os
import random
import subprocess
import sys

from PIL import Image

OUT = sys.argv[1]


def path(name):
    return os.path.join(OUT, name)


def run(*command, stdin=None, stdout=subprocess.DEVNULL):
    subprocess.run([str(part) for part in command], check=True, stdin=stdin, stdout=stdout,
                   stderr=subprocess.DEVNULL)


def convert(source, target, *options, coder=""):
    subprocess.run(["convert", path(source), *options, coder + path(target)], check=True)


def write_table(name, rows):
    """Writes `rows` into the folder's file `name`, one line each, fields tab-separated."""
    with open(path(name), "w") as out:
        for row in rows:
            out.write("\t".join(str(field) for field in row) + "\n")


def smooth_rgb(width, height, seed):
    """A smooth picture with some edges: fair for lossy coders, easy to compare."""
    rng = random.Random(seed)
    phase = [rng.random() * 6 for _ in range(3)]
    data = bytearray()
    for y in range(height):
        for x in range(width):
            for c in range(3):
                value = 128 + 100 * ((x * (c + 1) + y * (3 - c) + phase[c] * 10) % 40 - 20) / 20
                data.append(max(0, min(255, int(value))))
    return Image.frombytes("RGB", (width, height), bytes(data))


def noise(mode, width, height, seed):
    """Random bytes in every channel of `mode`."""
    rng = random.Random(seed)
    return Image.frombytes(mode, (width, height),
                           bytes(rng.randrange(256) for _ in range(width * height * len(mode))))
