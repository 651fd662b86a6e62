#!/usr/bin/env python3
"""Pillow's GIF writer on the frames the bench wrote as PNG files, timed in the
interpreter (its start-up left out): the median of ROUNDS saves, in seconds.
    pillow_gif.py OUT.gif DELAY-MS ROUNDS FRAME.png..."""
import statistics
import sys
import time

from PIL import Image


def main() -> int:
    out, delay, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    frames = [Image.open(path).convert("RGB") for path in sys.argv[4:]]
    for frame in frames:
        frame.load()
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        frames[0].save(out, save_all=True, append_images=frames[1:], duration=delay, loop=0)
        times.append(time.perf_counter() - start)
    print(statistics.median(times))
    return 0


if __name__ == "__main__":
    sys.exit(main())
