#!/usr/bin/env python3
"""Writes an animation's frames as Pillow composites them:
    dump_animation.py <file> <out>
<out> holds 'width height frames loops', then per frame 'delay-ms' and the RGBA
bytes in hex (a missing loop count: 1)."""
import sys

from PIL import Image


def main() -> int:
    with Image.open(sys.argv[1]) as animation:
        count = getattr(animation, "n_frames", 1)
        with open(sys.argv[2], "w") as listing:
            listing.write(f"{animation.width} {animation.height} {count} "
                          f"{animation.info.get('loop', 1)}\n")
            for index in range(count):
                animation.seek(index)
                frame = animation.convert("RGBA")
                listing.write(f"{animation.info.get('duration', 0)} {frame.tobytes().hex()}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
