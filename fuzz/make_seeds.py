"""Writes the seed corpora of the fuzz targets, one folder per target.

Usage: make_seeds.py OUTDIR

Pictures come from Pillow and ImageMagick's convert (every format the decoder layer
reads, in its common variants and a few it refuses); DDS files are built byte by
byte here. All content comes from fixed seeds, so every run writes the same files.
Seeds are kept small: the fuzzer mutates them fastest that way.
"""
import io
import os
import random
import struct
import subprocess
import sys
import tempfile

from PIL import Image

OUT = sys.argv[1]
rng = random.Random(20240611)


def write(target, name, data):
    folder = os.path.join(OUT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def picture(mode, width, height, seed):
    """A picture with smooth parts and noise, so that coders take all paths."""
    r = random.Random(seed)
    image = Image.new("RGBA", (width, height))
    image.putdata([((x * 37 + y * 11) & 255, (x * y * 5) & 255, r.randrange(256),
                    255 if (x + y) % 5 else r.randrange(256))
                   for y in range(height) for x in range(width)])
    return image.convert(mode)


def pillow(image, fmt, **options):
    buffer = io.BytesIO()
    image.save(buffer, fmt, **options)
    return buffer.getvalue()


def magick(image, target, *options):
    """The picture through ImageMagick's convert, to `target` ("bmp3:-" and the like)."""
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "in.png")
        image.save(source)
        return subprocess.run(["convert", source, *options, target],
                              check=True, capture_output=True).stdout


# ---------------------------------------------------------------- pictures

def pictures():
    small = picture("RGBA", 13, 7, 1)
    rgb = picture("RGB", 9, 6, 2)
    yield "rgba.png", pillow(small, "PNG")
    yield "rgb.png", pillow(rgb, "PNG")
    yield "grey.png", pillow(picture("L", 8, 8, 3), "PNG")
    yield "grey_alpha.png", pillow(picture("LA", 5, 5, 4), "PNG")
    yield "palette_trns.png", pillow(small.convert("P"), "PNG", transparency=3)
    yield "one_bit.png", pillow(picture("1", 17, 3, 5), "PNG")
    yield "sixteen_bit.png", magick(rgb, "png48:-")
    yield "interlaced.png", magick(rgb, "png:-", "-interlace", "PNG")
    yield "baseline.jpg", pillow(picture("RGB", 16, 16, 6), "JPEG", quality=80)
    yield "grey.jpg", pillow(picture("L", 11, 9, 7), "JPEG")
    yield "subsampled.jpg", pillow(picture("RGB", 19, 13, 8), "JPEG", subsampling=2)
    yield "restart.jpg", magick(picture("RGB", 24, 16, 9), "jpg:-", "-define", "jpeg:restart-interval=1")
    yield "progressive.jpg", pillow(rgb, "JPEG", progressive=True)
    yield "cmyk.jpg", pillow(picture("CMYK", 8, 8, 10), "JPEG")
    yield "rgb24.bmp", pillow(rgb, "BMP")
    yield "palette8.bmp", pillow(rgb.convert("P"), "BMP")
    yield "one_bit.bmp", pillow(picture("1", 9, 4, 11), "BMP")
    yield "v3_32bit.bmp", magick(small, "bmp3:-", "-define", "bmp:format=bmp3")
    yield "v4.bmp", magick(small, "bmp:-", "-define", "bmp:format=bmp4")
    yield "v5.bmp", magick(small, "bmp:-")
    yield "os2.bmp", magick(rgb, "bmp2:-")
    yield "rle8.bmp", magick(rgb.convert("P"), "bmp3:-", "-compress", "RLE")
    yield "rgb.tga", pillow(rgb, "TGA")
    yield "rgba_rle.tga", pillow(small, "TGA", compression="tga_rle")
    yield "grey.tga", pillow(picture("L", 6, 6, 12), "TGA")
    yield "grey_rle.tga", pillow(picture("L", 6, 6, 12), "TGA", compression="tga_rle")
    yield "palette.tga", pillow(rgb.convert("P"), "TGA")
    yield "palette_rle.tga", pillow(rgb.convert("P"), "TGA", compression="tga_rle")
    yield "pic.gif", pillow(small.convert("P"), "GIF", transparency=0)
    yield "animation.gif", pillow(rgb.convert("P"), "GIF", save_all=True,
                                  append_images=[picture("RGB", 9, 6, 13).convert("P")])
    yield "layers.psd", magick(small, "psd:-")
    yield "rle.psd", magick(rgb, "psd:-", "-compress", "RLE")
    yield "radiance.hdr", magick(rgb, "hdr:-")
    yield "grey.pgm", pillow(picture("L", 7, 5, 14), "PPM")
    yield "colour.ppm", pillow(rgb, "PPM")
    yield "sixteen_bit.ppm", magick(rgb, "ppm:-", "-depth", "16")


# ---------------------------------------------------------------- DDS, by hand

def dds_header(width, height, pixel_format, mip_levels=1, caps2=0, flags_extra=0):
    flags = 0x1 | 0x2 | 0x4 | 0x1000 | flags_extra  # caps, height, width, pixel format
    if mip_levels > 1:
        flags |= 0x20000
    header = struct.pack("<4sIIIIIII", b"DDS ", 124, flags, height, width, 0, 0, mip_levels)
    header += b"\0" * 44  # reserved
    header += pixel_format
    header += struct.pack("<IIIII", 0x1000, caps2, 0, 0, 0)
    assert len(header) == 128
    return header


def fourcc_format(code):
    return struct.pack("<II4sIIIII", 32, 0x4, code, 0, 0, 0, 0, 0)


def masked_format(bits, red, green, blue, alpha=0):
    flags = 0x40 | (0x1 if alpha else 0)
    return struct.pack("<II4sIIIII", 32, flags, b"\0\0\0\0", bits, red, green, blue, alpha)


def level_sizes(width, height, levels):
    for _ in range(levels):
        yield width, height
        width, height = max(1, width // 2), max(1, height // 2)


def random_bytes(count):
    return bytes(rng.randrange(256) for _ in range(count))


def dds_files():
    for code, block in ((b"DXT1", 8), (b"DXT3", 16), (b"DXT5", 16), (b"DXT2", 16), (b"DXT4", 16)):
        for width, height, levels in ((8, 8, 1), (5, 3, 1), (16, 8, 5)):
            data = b"".join(random_bytes(((w + 3) // 4) * ((h + 3) // 4) * block)
                            for w, h in level_sizes(width, height, levels))
            name = "%s_%dx%d_%d.dds" % (code.decode().lower(), width, height, levels)
            yield name, dds_header(width, height, fourcc_format(code), levels) + data
    for bits, masks, name in ((32, (0xFF0000, 0xFF00, 0xFF, 0xFF000000), "argb8888"),
                              (32, (0xFF, 0xFF00, 0xFF0000, 0), "xbgr8888"),
                              (24, (0xFF0000, 0xFF00, 0xFF, 0), "rgb888"),
                              (32, (0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000), "a2r10g10b10")):
        width, height = 6, 5
        data = random_bytes(width * height * bits // 8)
        yield name + ".dds", dds_header(width, height, masked_format(bits, *masks)) + data
    cube = 0x200 | 0xFC00
    face = random_bytes(4 * 4 * 4 // 16 * 8) + random_bytes(8)  # 4 x 4 and 2 x 2 levels
    yield "cube_dxt1.dds", dds_header(4, 4, fourcc_format(b"DXT1"), 2, caps2=cube) + face * 6
    yield "partial_cube.dds", dds_header(4, 4, fourcc_format(b"DXT1"), caps2=0x200 | 0x400) + face
    yield "volume.dds", dds_header(4, 4, fourcc_format(b"DXT1"), caps2=0x200000,
                                   flags_extra=0x800000) + face * 2
    yield "cut_short.dds", dds_header(64, 64, fourcc_format(b"DXT5")) + random_bytes(100)


# ---------------------------------------------------------------- the other targets

def base64_texts():
    yield "empty_group.txt", b"TWFu"
    yield "pads.txt", b"TWE=TQ=="
    yield "line_breaks.txt", b"TWFu\r\nTWFu"
    yield "outside.txt", b"?AAA"
    yield "one.txt", b"Q"
    yield "long.txt", __import__("base64").b64encode(random_bytes(300))
    yield "noise.txt", random_bytes(64)


def byte_blocks():
    for count in (1, 2, 3, 4, 5, 64, 255):
        yield "bytes_%d" % count, random_bytes(count)


def saver_inputs():
    # byte 0: saver (bits 0-1), alpha (bit 2), spoilt field (bits 3-5); then width,
    # height, bytes per pixel, spoilt value, pixels.
    for saver in range(3):
        for alpha in (0, 4):
            for spoilt in (0, 4 << 3, 5 << 3, 6 << 3, 7 << 3):
                for bpp in range(3):
                    head = bytes([saver | alpha | spoilt, rng.randrange(64), rng.randrange(64),
                                  bpp, rng.randrange(256)])
                    yield "save_%d_%d_%d_%d" % (saver, alpha, spoilt, bpp), head + random_bytes(48)


def animations():
    """Animated GIF, APNG and WebP, three small frames each (Pillow)."""
    frames = [picture("RGBA", 12, 9, seed) for seed in (7, 8, 9)]
    for fmt, name, options in (("GIF", "anim.gif", {"loop": 0}),
                               ("PNG", "anim.png", {"loop": 2, "blend": 1, "disposal": 2}),
                               ("WEBP", "anim.webp", {"loop": 0, "lossless": True})):
        out = io.BytesIO()
        frames[0].save(out, fmt, save_all=True, append_images=frames[1:], duration=[40, 80, 120],
                       **options)
        yield name, out.getvalue()


def main():
    for name, data in animations():
        write("fuzz_animation", name, data)
    for name, data in pictures():
        write("fuzz_load_memory", name, data)
        write("fuzz_animation", name, data)
        if name.endswith(".png"):
            write("fuzz_png_reader", name, data)
    for name, data in dds_files():
        write("fuzz_dds_reader", name, data)
        write("fuzz_load_memory", name, data)
    for name, data in base64_texts():
        write("fuzz_base64_decode", name, data)
    for name, data in byte_blocks():
        write("fuzz_base64_encode", name, data)
    for name, data in saver_inputs():
        write("fuzz_savers", name, data)


main()
