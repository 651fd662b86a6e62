#!/usr/bin/env python3
"""Writes a picture's pixels as Pillow decodes them, RGBA row after row:
    write_rgba.py <picture> <output>"""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as picture:
    with open(sys.argv[2], "wb") as output:
        output.write(picture.convert("RGBA").tobytes())
