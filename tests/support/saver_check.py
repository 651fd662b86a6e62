#!/usr/bin/env python3
"""Decodes a picture file with Pillow and prints one line:
format mode width height pixel-bytes-in-hex (row by row, Pillow's sample order)."""
import sys

from PIL import Image


def main() -> int:
    with Image.open(sys.argv[1]) as picture:
        picture.load()
        print(picture.format, picture.mode, picture.width, picture.height,
              picture.tobytes().hex() or "-")
    return 0


if __name__ == "__main__":
    sys.exit(main())
