"""Writes the fixtures of the library readers' tests (WebP, AVIF, JPEG XL, HEIF,
TIFF, QOI, XPM, SVG), with reference pixels.

Usage: make_library_format_fixtures.py OUTDIR

Every picture is written by an encoder that is not this library (cwebp, img2webp,
avifenc, cjxl, heif-enc, tiffcp, qoiconv, ImageMagick) or by hand below. The
reference of a lossless variant is its source picture; that of a lossy one is
the format's own decoder's (dwebp, avifdec, djxl, heif-convert, rsvg-convert)
or Pillow's. References are raw R, G, B, A bytes, rows packed, in NAME.rgba.

OUTDIR/manifest.tsv has one line per fixture:
    reader  file  width  height  channels  reference  rule
with rule "exact", "max:N" (each channel within N) or "premul:N" (colours
multiplied by alpha within N, for formats that store them so). Colours under
alpha 0 are not compared. OUTDIR/bombs.tsv lists headers that claim more than
they hold: reader  file  (refused, or declined by the target, before any large
allocation). All random content comes from fixed seeds.
"""
import os
import random
import shutil
import struct
import sys

from PIL import Image

from fixture_tools import OUT, noise, path, run, smooth_rgb, write_table

manifest = []
bombs = []


CHANNELS = {"1": 1, "L": 1, "LA": 2, "P": 3, "RGB": 3, "RGBA": 4}


def reference(reader, name, image, rule="exact", channels=None):
    """Records NAME with the pixels of `image`; the channels as stored are the
    image's own unless given."""
    rgba = image.convert("RGBA")
    with open(path(name + ".rgba"), "wb") as out:
        out.write(rgba.tobytes())
    channels = channels or CHANNELS[image.mode]
    manifest.append((reader, name, rgba.width, rgba.height, channels, name + ".rgba", rule))


def png_reference(reader, name, png, rule, channels=None):
    """The reference decoded by the format's own tool into `png`."""
    with Image.open(path(png)) as image:
        image.load()
        reference(reader, name, image, rule, channels)


def read_pam(name):
    """An R, G, B, A PAM (dwebp's output) as a Pillow image."""
    data = open(path(name), "rb").read()
    end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    fields = dict(line.split(b" ", 1) for line in data[:end].split(b"\n")[1:-2])
    size = (int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]))
    assert fields[b"TUPLTYPE"] == b"RGB_ALPHA"
    return Image.frombytes("RGBA", size, data[end:end + size[0] * size[1] * 4])


# ---------------------------------------------------------------- sources

def with_alpha(image, seed):
    """`image` with alpha: a ramp over the picture, a transparent corner, noise."""
    rng = random.Random(seed)
    alpha = bytearray()
    for y in range(image.height):
        for x in range(image.width):
            if x < 4 and y < 4:
                alpha.append(0)
            else:
                alpha.append(min(255, 40 + (x * 215) // image.width + rng.randrange(8)))
    rgba = image.convert("RGBA")
    rgba.putalpha(Image.frombytes("L", image.size, bytes(alpha)))
    return rgba


def make_sources():
    smooth_rgb(37, 23, 1).save(path("smooth.png"))
    with_alpha(smooth_rgb(29, 17, 2), 3).save(path("smooth_alpha.png"))
    noise("RGB", 13, 7, 4).save(path("noise.png"))
    noise("RGBA", 11, 9, 5).save(path("noise_alpha.png"))
    noise("L", 19, 11, 6).save(path("grey.png"))
    noise("RGB", 13, 7, 7).save(path("second_frame.png"))


def source(name):
    return Image.open(path(name))


# ---------------------------------------------------------------- WebP

def make_webp():
    run("cwebp", "-quiet", "-lossless", "-exact", path("noise_alpha.png"), "-o", path("webp_lossless_alpha.webp"))
    reference("webp", "webp_lossless_alpha.webp", source("noise_alpha.png"))
    run("cwebp", "-quiet", "-lossless", path("noise.png"), "-o", path("webp_lossless.webp"))
    reference("webp", "webp_lossless.webp", source("noise.png"))
    for name, picture, options in [("webp_lossy.webp", "smooth.png", []),
                                   ("webp_lossy_alpha.webp", "smooth_alpha.png", ["-alpha_q", "100"])]:
        run("cwebp", "-quiet", "-q", "80", *options, path(picture), "-o", path(name))
        run("dwebp", "-quiet", path(name), "-pam", "-o", path(name + ".pam"))
        reference("webp", name, read_pam(name + ".pam"), "max:1", 4 if options else 3)
    run("img2webp", "-lossless", path("noise.png"), path("second_frame.png"), "-o", path("webp_animated.webp"))
    reference("webp", "webp_animated.webp", source("noise.png"))
    # A lossless picture whose VP8L header claims 16383 × 16383 (over the picture
    # limits), and one claiming 11000 × 11000 (within them, but not in its bytes).
    data = bytearray(open(path("webp_lossless.webp"), "rb").read())
    assert data[12:16] == b"VP8L" and data[20] == 0x2F
    for name, side in [("webp_bomb_limit.webp", 16383), ("webp_bomb_size.webp", 11000)]:
        bits = int.from_bytes(data[21:25], "little")
        bits = (bits & ~((1 << 28) - 1)) | (side - 1) | (side - 1) << 14
        patched = data[:21] + bits.to_bytes(4, "little") + data[25:]
        open(path(name), "wb").write(patched)
        bombs.append(("webp", name))


# ---------------------------------------------------------------- AVIF and HEIF

def patch_ispe(source_name, name, side):
    """A copy of an ISO media picture whose every `ispe` box claims side × side."""
    data = bytearray(open(path(source_name), "rb").read())
    at = data.find(b"ispe")
    assert at > 0
    while at > 0:
        data[at + 8:at + 16] = struct.pack(">II", side, side)
        at = data.find(b"ispe", at + 4)
    open(path(name), "wb").write(data)


def make_avif():
    for name, picture, channels, options in [
            ("avif_8bit.avif", "smooth.png", 3, ["-d", "8"]),
            ("avif_10bit.avif", "smooth.png", 3, ["-d", "10"]),
            ("avif_12bit_alpha.avif", "smooth_alpha.png", 4, ["-d", "12"]),
            ("avif_grey.avif", "grey.png", 1, ["-d", "8", "-y", "400"])]:
        run("avifenc", "-s", "8", "--min", "10", "--max", "20", *options, path(picture), path(name))
        run("avifdec", "-d", "8", path(name), path(name + ".png"))
        png_reference("avif", name, name + ".png", "max:2", channels)
    run("avifenc", "-s", "8", "-l", path("noise_alpha.png"), path("avif_lossless_alpha.avif"))
    reference("avif", "avif_lossless_alpha.avif", source("noise_alpha.png"))
    patch_ispe("avif_8bit.avif", "avif_bomb.avif", 60000)
    bombs.append(("avif", "avif_bomb.avif"))


def make_heif():
    for name, picture in [("heif_rgb.heic", "smooth.png"), ("heif_alpha.heic", "smooth_alpha.png")]:
        run("heif-enc", "-q", "90", path(picture), "-o", path(name))
        run("heif-convert", path(name), path(name + ".png"))
        png_reference("heif", name, name + ".png", "max:2")
    patch_ispe("heif_rgb.heic", "heif_bomb.heic", 60000)
    bombs.append(("heif", "heif_bomb.heic"))


# ---------------------------------------------------------------- JPEG XL

class BitWriter:
    """JPEG XL's bit order: each field's low bit first, fields from the low bits up."""

    def __init__(self):
        self.value, self.count = 0, 0

    def put(self, value, bits):
        self.value |= value << self.count
        self.count += bits

    def bytes(self):
        return self.value.to_bytes((self.count + 7) // 8 + 8, "little")


def jxl_header_only(side):
    """A codestream of a size header (side × side) and default metadata, no frame."""
    bits = BitWriter()
    bits.put(0, 1)              # not small
    bits.put(3, 2)              # height: 1 + u(30)
    bits.put(side - 1, 30)
    bits.put(1, 3)              # aspect ratio 1:1
    bits.put(1, 1)              # image metadata: all default
    return b"\xFF\x0A" + bits.bytes()


def make_jxl():
    for name, picture in [("jxl_lossless_alpha.jxl", "noise_alpha.png"), ("jxl_lossless.jxl", "noise.png"),
                          ("jxl_lossless_grey.jxl", "grey.png")]:
        run("cjxl", "-d", "0", path(picture), path(name))
        reference("jxl", name, source(picture))
    for name, picture in [("jxl_lossy.jxl", "smooth.png"), ("jxl_lossy_alpha.jxl", "smooth_alpha.png")]:
        run("cjxl", "-d", "1", path(picture), path(name))
        run("djxl", path(name), path(name + ".png"))
        png_reference("jxl", name, name + ".png", "max:2")
    for name, side in [("jxl_bomb_limit.jxl", 60000), ("jxl_bomb_size.jxl", 11000)]:
        open(path(name), "wb").write(jxl_header_only(side))
        bombs.append(("jxl", name))


# ---------------------------------------------------------------- TIFF

def ifd_patch(source_name, name, tags):
    """A copy of a little-endian TIFF whose first directory has `tags` (tag: value)
    rewritten in place (SHORT or LONG entries)."""
    data = bytearray(open(path(source_name), "rb").read())
    assert data[:4] == b"II*\0"
    ifd = struct.unpack_from("<I", data, 4)[0]
    for entry in range(struct.unpack_from("<H", data, ifd)[0]):
        at = ifd + 2 + entry * 12
        tag, kind, _count = struct.unpack_from("<HHI", data, at)
        if tag in tags:
            if kind == 3:
                struct.pack_into("<HH", data, at + 8, tags[tag], 0)
            else:
                struct.pack_into("<I", data, at + 8, tags[tag])
    open(path(name), "wb").write(data)


def make_tiff():
    def magick(picture, name, *options):
        run("convert", path(picture), *options, "TIFF:" + path(name))

    magick("noise.png", "tiff_base.tif", "-compress", "none")
    variants = [("tiff_lzw.tif", ["-c", "lzw"]), ("tiff_zip.tif", ["-c", "zip"]),
                ("tiff_packbits.tif", ["-c", "packbits"]), ("tiff_tiled.tif", ["-t", "-w", "16", "-l", "16"]),
                ("tiff_planar.tif", ["-p", "separate"]), ("tiff_strips.tif", ["-r", "2", "-c", "lzw"])]
    for name, options in variants:
        run("tiffcp", *options, path("tiff_base.tif"), path(name))
        reference("tiff", name, source("noise.png"))
    shutil.copy(path("tiff_base.tif"), path("tiff_none.tif"))
    reference("tiff", "tiff_none.tif", source("noise.png"))

    # Unassociated alpha (ImageMagick's default) gives its colours exactly; associated
    # alpha stores colours multiplied, so only those products can be compared.
    magick("noise_alpha.png", "tiff_alpha.tif", "-compress", "lzw")
    reference("tiff", "tiff_alpha.tif", source("noise_alpha.png"), "exact")
    magick("noise_alpha.png", "tiff_alpha_associated.tif", "-define", "tiff:alpha=associated",
           "-compress", "lzw")
    reference("tiff", "tiff_alpha_associated.tif", source("noise_alpha.png"), "premul:1")
    magick("noise_alpha.png", "tiff_grey_alpha.tif", "-colorspace", "Gray", "-compress", "zip")
    with Image.open(path("tiff_grey_alpha.tif")) as grey_alpha:
        reference("tiff", "tiff_grey_alpha.tif", grey_alpha.convert("LA"), "exact")
    # The rows as they are with the tag saying bottom up: the picture is upside down,
    # and libtiff puts each strip upwards, from its last row.
    magick("noise.png", "tiff_bottom_up.tif", "-orient", "bottom-left", "-compress", "lzw")
    reference("tiff", "tiff_bottom_up.tif", source("noise.png").transpose(Image.FLIP_TOP_BOTTOM))
    magick("grey.png", "tiff_grey.tif", "-compress", "zip")
    reference("tiff", "tiff_grey.tif", source("grey.png"))
    magick("noise.png", "tiff_16bit.tif", "-depth", "16", "-compress", "zip")
    reference("tiff", "tiff_16bit.tif", source("noise.png"))
    magick("noise.png", "tiff_palette.tif", "-type", "Palette", "-compress", "lzw")
    reference("tiff", "tiff_palette.tif", source("noise.png"))

    bilevel = noise("L", 45, 13, 8).point(lambda v: 255 if v > 127 else 0).convert("1")
    bilevel.save(path("bilevel.png"))
    bilevel.save(path("tiff_bilevel.tif"))  # 1 bit a pixel, uncompressed
    run("tiffcp", "-c", "g4", path("tiff_bilevel.tif"), path("tiff_g4.tif"))
    reference("tiff", "tiff_g4.tif", source("bilevel.png"))

    magick("smooth.png", "tiff_jpeg_source.tif", "-compress", "none")
    run("tiffcp", "-c", "jpeg:90", "-r", "16", path("tiff_jpeg_source.tif"), path("tiff_jpeg.tif"))
    with Image.open(path("tiff_jpeg.tif")) as image:
        reference("tiff", "tiff_jpeg.tif", image, "max:6")

    magick("second_frame.png", "tiff_second.tif", "-compress", "none")
    run("tiffcp", path("tiff_lzw.tif"), path("tiff_second.tif"), path("tiff_pages.tif"))
    reference("tiff", "tiff_pages.tif", source("noise.png"))

    for name, side in [("tiff_bomb_limit.tif", 60000), ("tiff_bomb_size.tif", 11000)]:
        ifd_patch("tiff_lzw.tif", name, {256: side, 257: side, 278: side})
        bombs.append(("tiff", name))


# ---------------------------------------------------------------- QOI

def make_qoi():
    for name, picture in [("qoi_rgb.qoi", "noise.png"), ("qoi_rgba.qoi", "noise_alpha.png"),
                          ("qoi_smooth.qoi", "smooth_alpha.png")]:
        run("qoiconv", path(picture), path(name))
        reference("qoi", name, source(picture))
    data = bytearray(open(path("qoi_rgb.qoi"), "rb").read())
    for name, side in [("qoi_bomb_limit.qoi", 60000), ("qoi_bomb_size.qoi", 11000)]:
        open(path(name), "wb").write(data[:4] + struct.pack(">II", side, side) + data[12:])
        bombs.append(("qoi", name))


# ---------------------------------------------------------------- XPM

def make_xpm():
    rng = random.Random(9)
    colours = [(rng.randrange(256), rng.randrange(256), rng.randrange(256), 255) for _ in range(6)]
    colours.append((0, 0, 0, 0))
    picture = Image.new("RGBA", (15, 9))
    picture.putdata([colours[rng.randrange(len(colours))] for _ in range(15 * 9)])
    picture.save(path("palette_alpha.png"))
    run("convert", path("palette_alpha.png"), path("xpm_magick.xpm"))
    reference("xpm", "xpm_magick.xpm", picture)

    # By hand: two characters a pixel, colour names, a grey-only key, "none".
    table = {"..": ("c None", (0, 0, 0, 0)), "r ": ("c red", (255, 0, 0, 255)),
             "#a": ("c #00F", (0, 0, 255, 255)), "g1": ("g #808080", (128, 128, 128, 255)),
             "w.": ("m white c #123456789ABC", (0x12, 0x56, 0x9A, 255))}
    keys = list(table)
    rows = [[keys[(x + 2 * y) % len(keys)] for x in range(6)] for y in range(4)]
    lines = ['/* XPM */', 'static char *hand[] = {', '"6 4 %d 2",' % len(keys)]
    lines += ['"%s %s",' % (key, table[key][0]) for key in keys]
    lines += ['"%s"%s' % ("".join(row), "," if y < 3 else "") for y, row in enumerate(rows)]
    lines.append("};")
    open(path("xpm_hand.xpm"), "w").write("\n".join(lines) + "\n")
    hand = Image.new("RGBA", (6, 4))
    hand.putdata([table[key][1] for row in rows for key in row])
    reference("xpm", "xpm_hand.xpm", hand)


# ---------------------------------------------------------------- SVG

SVG_DRAWING = """<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="48" height="32">
  <defs><linearGradient id="g"><stop offset="0" stop-color="#f00"/><stop offset="1" stop-color="#00f"/></linearGradient></defs>
  <rect x="2" y="2" width="44" height="14" fill="url(#g)"/>
  <circle cx="16" cy="22" r="9" fill="#0a0" fill-opacity="0.5"/>
  <path d="M30 18 L46 30 L30 30 Z" fill="#fc0" stroke="#000" stroke-width="1.5"/>
</svg>
"""

SVG_VIEWBOX = """<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 10">
  <rect width="10" height="10" fill="#08f"/><rect x="10" width="10" height="10" fill="#f80" opacity="0.25"/>
</svg>
"""

# Refers to a picture beside it, by a relative and by an absolute file URL.
SVG_EXTERNAL = """<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="16" height="8">
  <image x="0" y="0" width="8" height="8" xlink:href="red.png"/>
  <image x="8" y="0" width="8" height="8" xlink:href="file://{absolute}"/>
</svg>
"""


def make_svg():
    for name, text in [("svg_drawing.svg", SVG_DRAWING), ("svg_viewbox.svg", SVG_VIEWBOX)]:
        open(path(name), "w").write(text)
        run("rsvg-convert", path(name), "-o", path(name + ".png"))
        png_reference("svg", name, name + ".png", "max:1")
    Image.new("RGB", (8, 8), (255, 0, 0)).save(path("red.png"))
    open(path("svg_external.svg"), "w").write(SVG_EXTERNAL.format(absolute=os.path.abspath(path("red.png"))))
    # rsvg-convert, given the file, loads the picture beside it: the reference
    # shows what a load from memory must not draw.
    run("rsvg-convert", path("svg_external.svg"), "-o", path("svg_external.svg.png"))
    with Image.open(path("svg_external.svg.png")) as drawn:
        assert drawn.convert("RGBA").getpixel((4, 4)) == (255, 0, 0, 255), "the control lost its picture"
    reference("svg", "svg_external.svg", Image.new("RGBA", (16, 8), (0, 0, 0, 0)))


def main():
    os.makedirs(OUT, exist_ok=True)
    make_sources()
    makers = {"webp": make_webp, "avif": make_avif, "jxl": make_jxl, "heif": make_heif,
              "tiff": make_tiff, "qoi": make_qoi, "xpm": make_xpm, "svg": make_svg}
    wanted = sys.argv[2].split(",") if len(sys.argv) > 2 else list(makers)
    for reader in wanted:
        makers[reader]()
    write_table("bombs.tsv", bombs)
    write_table("manifest.tsv", manifest)


main()
