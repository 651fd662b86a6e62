#!/usr/bin/env python3
"""Makes the generated part of the benchmark corpus from the first JPEG photograph
of a folder: the JPEG, PNG, BMP and TGA kinds a photo collection rarely holds, and
one picture per format read through a library (WebP, AVIF, JPEG XL, HEIF, TIFF,
QOI), made by the format's own encoder from Debian, and the pictures of the loads
with options (an RGB PNG, 12 MP JPEGs with an orientation and an Adobe RGB profile).

Usage: make_corpus.py PHOTO_FOLDER OUTPUT_FOLDER
"""
import os
import subprocess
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

    source = out("source.png")  # the encoders' input, removed again
    rgb.save(source, compress_level=1)
    encoders = [
        ["cwebp", "-quiet", "-q", "90", source, "-o", out("photo.webp")],
        ["avifenc", "--speed", "8", "--jobs", "4", "--min", "20", "--max", "30", source,
         out("photo.avif")],
        ["cjxl", "--quiet", "-q", "90", "-e", "3", source, out("photo.jxl")],
        ["heif-enc", "-q", "80", source, "-o", out("photo.heic")],
        ["qoiconv", source, out("photo.qoi")],
    ]
    for command in encoders:
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    rgb.save(out("photo_lzw.tif"), compression="tiff_lzw")
    os.remove(source)

    # The loads with options: an RGB PNG for the box loads, and 12 MP JPEGs turned by
    # their EXIF orientation and tagged with colord's Adobe RGB profile.
    rgb.save(out("photo_rgb.png"))
    big = rgb.resize((4000, 3000), Image.LANCZOS)
    exif = Image.Exif()
    exif[0x0112] = 6
    big.save(out("photo_12mp_turned.jpg"), quality=90, exif=exif.tobytes())
    adobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc"
    if os.path.exists(adobe):
        from PIL import ImageCms
        profile = ImageCms.getOpenProfile(adobe)
        stored = ImageCms.profileToProfile(big, ImageCms.createProfile("sRGB"), profile,
                                           outputMode="RGB")
        stored.save(out("photo_12mp_adobergb.jpg"), quality=90, icc_profile=profile.tobytes())


if __name__ == "__main__":
    main()
