#!/usr/bin/env python3
"""Makes the generated part of the benchmark corpus from the first JPEG photograph
of a folder: the JPEG, PNG, BMP and TGA kinds a photo collection rarely holds.

Usage: make_corpus.py PHOTO_FOLDER OUTPUT_FOLDER
"""
import os
import sys

from PIL import Image


def main():
    photos, folder = sys.argv[1], sys.argv[2]
    jpegs = sorted(n for n in os.listdir(photos) if n.lower().endswith((".jpg", ".jpeg")))
    photo = os.path.join(photos, jpegs[0])
    os.makedirs(folder, exist_ok=True)
    rgb = Image.open(photo).convert("RGB")

    def out(name):
        return os.path.join(folder, name)

    rgb.save(out("photo_420.jpg"), quality=90, subsampling="4:2:0")
    rgb.save(out("photo_420_progressive.jpg"), quality=90, subsampling="4:2:0", progressive=True)
    rgb.resize((rgb.width // 4, rgb.height // 4), Image.LANCZOS).save(
        out("photo_small.jpg"), quality=90, subsampling="4:2:0")
    rgb.convert("L").save(out("photo_grey.png"))
    rgba = rgb.copy()
    alpha = Image.linear_gradient("L").resize(rgb.size)
    rgba.putalpha(alpha)
    rgba.save(out("photo_rgba.png"))
    rgb.quantize(256).save(out("photo_palette.png"))
    rgb.save(out("photo.bmp"))
    rgba.save(out("photo_rgba.tga"))
    rgb.save(out("photo_rle.tga"), compression="tga_rle")


if __name__ == "__main__":
    main()
