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
    rgb.resize((64, 64), Image.LANCZOS).save(out("photo_icon.jpg"), quality=90)
    # A JPEG between 2 and 8 MP, where phone pictures and screens lie, at 4:2:2.
    rgb.resize((2560, 1600), Image.LANCZOS).save(
        out("photo_4mp_422.jpg"), quality=90, subsampling="4:2:2")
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
    screenshot().save(out("photo_screenshot.png"))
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


def screenshot():
    """A desktop as a screen grab shows it: flat panels, windows, text, a photo."""
    from PIL import ImageDraw, ImageFont

    picture = Image.new("RGB", (1920, 1080), (38, 50, 72))
    draw = ImageDraw.Draw(picture)
    font = ImageFont.load_default()
    draw.rectangle((0, 1040, 1920, 1080), fill=(30, 30, 30))  # the task bar
    for i in range(12):
        draw.rectangle((10 + 48 * i, 1046, 48 + 48 * i, 1076), fill=(60 + 15 * i, 90, 140))
    windows = [(80, 60, 1000, 700, (250, 250, 250)), (700, 300, 1800, 980, (30, 33, 40))]
    for n, (x0, y0, x1, y1, back) in enumerate(windows):
        draw.rectangle((x0 + 6, y0 + 6, x1 + 6, y1 + 6), fill=(20, 26, 36))  # shadow
        draw.rectangle((x0, y0, x1, y1), fill=back, outline=(90, 90, 90))
        draw.rectangle((x0, y0, x1, y0 + 32), fill=(220, 222, 228) if n == 0 else (50, 54, 64))
        draw.text((x0 + 12, y0 + 10), "Document %d - Editor" % (n + 1), fill=(0, 0, 0) if n == 0
                  else (230, 230, 230), font=font)
        colours = [(0, 0, 0), (40, 90, 200), (160, 40, 40), (30, 130, 60)] if n == 0 else \
            [(220, 220, 220), (120, 200, 255), (250, 180, 90), (160, 230, 130)]
        for line in range(y0 + 44, y1 - 16, 16):
            words = (line * 7 + n) % 9 + 3
            x = x0 + 16 + ((line // 16) % 4) * 16
            for w in range(words):
                word = "token%d" % ((line + w * 13) % 97)
                draw.text((x, line), word, fill=colours[(w + line) % 4], font=font)
                x += 8 * len(word) + 6
                if x > x1 - 80:
                    break
    thumbnail = Image.linear_gradient("L").resize((300, 200)).convert("RGB")
    picture.paste(thumbnail, (120, 760))
    return picture


if __name__ == "__main__":
    main()
