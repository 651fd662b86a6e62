#!/usr/bin/env python3
"""Decodes a picture with an independent decoder and prints one line:
width height has-alpha RGBA-bytes-in-hex. AVIF, JPEG XL and QOI go through their
own command-line decoders (avifdec, djxl, qoiconv) to PNG first; everything else
through Pillow."""
import os
import subprocess
import sys
import tempfile

from PIL import Image

TOOLS = {
    ".avif": lambda src, dst: ["avifdec", src, dst],
    ".jxl": lambda src, dst: ["djxl", src, dst],
    ".qoi": lambda src, dst: ["qoiconv", src, dst],
}


def main() -> int:
    path = sys.argv[1]
    tool = TOOLS.get(os.path.splitext(path)[1].lower())
    with tempfile.TemporaryDirectory() as folder:
        if tool:
            png = os.path.join(folder, "decoded.png")
            subprocess.run(tool(path, png), check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            path = png
        with Image.open(path) as picture:
            alpha = "A" in picture.getbands() or "transparency" in picture.info
            rgba = picture.convert("RGBA")
            print(rgba.width, rgba.height, int(alpha), rgba.tobytes().hex())
    return 0


if __name__ == "__main__":
    sys.exit(main())
