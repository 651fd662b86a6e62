"""Writes the seed corpora of the fuzz targets, one folder per target.

Usage: make_seeds.py OUTDIR [FORMATS]

FORMATS: the build's formats.tsv (made from cmake/formats.cmake); every format it
reads must then have a seed of the loader's target, or the run fails.

Pictures come from Pillow, ImageMagick's convert and each format's own encoder
(netpbm, icotool, GIMP, cwebp, avifenc, cjxl, heif-enc, tiffcp, qoiconv): every
format the decoder layer reads, in its common variants and a few it refuses. DDS
and PIC files and the SVG drawings are written here. All content comes from fixed seeds, so every run writes the same files.
Seeds are kept small: the fuzzer mutates them fastest that way.
"""
import io
import os
import random
import struct
import subprocess
import sys
import tempfile
import zlib

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data"))
import make_gif_corpus  # noqa: E402  (the GIF files built byte by byte)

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


def encoded(image, extension, *command, stdin=False):
    """The picture saved as PNG (PPM with `stdin`) and passed through an encoder.
    The command's "IN" and "OUT" stand for the files; without "OUT" it writes to
    standard output."""
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "in." + ("ppm" if stdin else "png"))
        target = os.path.join(folder, "out." + extension)
        image.save(source)
        arguments = [{"IN": source, "OUT": target}.get(part, part) for part in command]
        if stdin:
            with open(source, "rb") as data:
                return subprocess.run(arguments, stdin=data, check=True,
                                      capture_output=True).stdout
        result = subprocess.run(arguments, check=True, capture_output=True)
        if "OUT" not in command:
            return result.stdout
        with open(target, "rb") as out:
            return out.read()


GIMP_SAVE = r"""
(define (save-xcf source name)
  (let ((img (car (gimp-file-load RUN-NONINTERACTIVE source source))))
    (gimp-xcf-save 0 img (car (gimp-image-get-active-drawable img)) name name)))
"""


def gimp_files(images):
    """XCF files from GIMP in batch mode, one for each (name, picture)."""
    with tempfile.TemporaryDirectory() as folder:
        calls = []
        for name, image in images:
            image.save(os.path.join(folder, name + ".png"))
            calls.append('(save-xcf "%s" "%s")' % (os.path.join(folder, name + ".png"),
                                                   os.path.join(folder, name)))
        env = dict(os.environ, HOME=folder)
        script = GIMP_SAVE + "\n".join(calls) + "\n(gimp-quit 0)\n"
        subprocess.run(["gimp", "-i", "-d", "-f", "-b", script], check=True, env=env,
                       capture_output=True, timeout=300)
        for name, _ in images:
            with open(os.path.join(folder, name), "rb") as xcf:
                yield name, xcf.read()


SVG_SHAPES = b"""<svg xmlns="http://www.w3.org/2000/svg" width="12" height="8">
<defs><linearGradient id="g"><stop offset="0" stop-color="#f00"/><stop offset="1" stop-color="#00f"/></linearGradient></defs>
<rect width="12" height="4" fill="url(#g)"/><circle cx="4" cy="6" r="2" fill="#0a0" opacity="0.5"/>
<path d="M6 4 L12 8 L6 8 Z" fill="#fc0" stroke="#000"/></svg>
"""
SVG_VIEWBOX = b"""<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 5"><rect width="5" height="5" fill="#08f"/></svg>"""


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
    yield "plain.pic", softimage_pic(small)
    yield from newer_pictures(small, rgb)


def softimage_pic(image):
    """The picture as an uncompressed R, G, B, A Softimage PIC (no tool here writes one)."""
    header = struct.pack(">I4s80sIHHfHH", 0x5380F634, b"\0\0\0\0", bytes(80), 0x50494354,
                         image.width, image.height, 1.0, 3, 0)
    packets = bytes((0, 8, 0, 0xF0))  # the last packet: 8 bits, uncompressed, R G B A
    return header + packets + image.convert("RGBA").tobytes()


def rle4_bmp():
    """An 8 x 4 RLE4 BMP (no tool here writes one), every code once: runs of two
    alternating indices, an absolute run, a delta, end of line, end of picture."""
    codes = bytes([8, 0x12, 0, 0])                          # row 0: a run; end of line
    codes += bytes([0, 6, 0x34, 0x56, 0x70, 0, 2, 0, 0])    # row 1: 6 literal + a run
    codes += bytes([0, 2, 3, 1, 2, 0x9A, 0, 1])             # delta; a run; end of picture
    palette = b"".join(bytes((17 * i, 255 - 17 * i, (40 * i) & 255, 0)) for i in range(16))
    info = struct.pack("<IiiHHIIiiII", 40, 8, 4, 1, 4, 2, len(codes), 2835, 2835, 16, 0)
    offset = 14 + 40 + len(palette)
    return struct.pack("<2sIHHI", b"BM", offset + len(codes), 0, 0, offset) + info + palette + codes


def newer_pictures(small, rgb):
    palette = rgb.convert("P", palette=Image.Palette.ADAPTIVE, colors=16)
    yield "rle4.bmp", rle4_bmp()
    yield "icon.ico", encoded(small.resize((16, 16)), "ico", "icotool", "-c", "-o", "OUT", "IN")
    yield "icon_png.ico", encoded(small.resize((8, 8)), "ico", "icotool", "-c", "-o", "OUT",
                                  "-r", "IN")
    yield "cursor.cur", encoded(small.resize((16, 16)), "cur", "icotool", "-c", "--cursor",
                                "-X", "1", "-Y", "2", "-o", "OUT", "IN")
    yield "palette8.pcx", encoded(palette.convert("RGB"), "pcx", "ppmtopcx", "-8bit", stdin=True)
    yield "planes4.pcx", encoded(palette.convert("RGB"), "pcx", "ppmtopcx", stdin=True)
    yield "rgb24.pcx", encoded(rgb, "pcx", "ppmtopcx", "-24bit", stdin=True)
    yield "planes.lbm", encoded(palette.convert("RGB"), "lbm", "ppmtoilbm", stdin=True)
    yield "rgb24.lbm", encoded(rgb, "lbm", "ppmtoilbm", "-24force", stdin=True)
    yield "ham6.lbm", encoded(rgb, "lbm", "ppmtoilbm", "-hamforce", "-ham6", stdin=True)
    yield from gimp_files([("rgba.xcf", small), ("grey.xcf", picture("L", 6, 5, 15))])
    yield "lossless.webp", encoded(small, "webp", "cwebp", "-quiet", "-lossless", "IN", "-o", "OUT")
    yield "lossy_alpha.webp", encoded(small, "webp", "cwebp", "-quiet", "-q", "50", "IN", "-o", "OUT")
    yield "rgba.avif", encoded(small, "avif", "avifenc", "-s", "10", "IN", "OUT")
    yield "lossless.jxl", encoded(small, "jxl", "cjxl", "-d", "0", "IN", "OUT")
    yield "lossy.jxl", encoded(rgb, "jxl", "cjxl", "-d", "2", "IN", "OUT")
    yield "rgb.heic", encoded(rgb, "heic", "heif-enc", "-q", "50", "IN", "-o", "OUT")
    yield "lzw.tif", magick(small, "tiff:-", "-compress", "lzw")
    yield "grey_zip.tif", magick(picture("L", 7, 5, 16), "tiff:-", "-compress", "zip")
    yield "rgba.qoi", encoded(small, "qoi", "qoiconv", "IN", "OUT")
    yield "colours.xpm", magick(small.convert("RGB").quantize(8), "xpm:-")
    yield "shapes.svg", SVG_SHAPES
    yield "viewbox.svg", SVG_VIEWBOX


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


def slow_shapes(progressive_jpeg):
    """Inputs shaped to make a reader repeat its work (tests/unit/slow_inputs_test.cpp
    builds the large ones): a scan repeated, layers sharing one record, tables
    given again. The fuzzers start from them under their per-input time limit."""
    last = progressive_jpeg.rfind(b"\xff\xda")
    scan = progressive_jpeg[last:-2]
    yield "scans_repeated.jpg", progressive_jpeg[:-2] + scan * 150 + b"\xff\xd9"
    be32 = lambda *values: b"".join(struct.pack(">I", v & 0xFFFFFFFF) for v in values)
    header = b"gimp xcf file\0" + be32(1, 1, 0, 17, 1) + b"\0" + be32(0, 0)
    layers = 2000
    record = len(header) + 4 * (layers + 2)
    xcf = header + be32(*([record] * layers), 0, 0)
    xcf += be32(64, 1, 0, 0) + be32(8, 4, 1) * 50 + be32(0, 0)
    hierarchy = len(xcf) + 8
    xcf += be32(hierarchy, 0, 64, 1, 3, hierarchy + 20, 0, 64, 1, hierarchy + 36, 0)
    yield "shared_layers.xcf", xcf + bytes(64 * 3)
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data +
                                struct.pack(">I", zlib.crc32(kind + data)))
    apng = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 3, 0, 0, 0)) +
            chunk(b"acTL", be32(1, 0)) + chunk(b"PLTE", bytes(768)) * 3 +
            chunk(b"fcTL", be32(0, 1, 1, 0, 0) + b"\0\1\0\x0a\0\0") +
            chunk(b"IDAT", zlib.compress(b"\0\0")) + chunk(b"IEND", b""))
    yield "tables_again.png", apng


def option_inputs():
    """Pictures with the metadata the loads with options read: EXIF orientation
    (either byte order), ICC profiles (one JPEG chunk and several), PNG's eXIf and XMP,
    iCCP, gAMA and cHRM, WebP's EXIF and ICCP, a TIFF's tags; each after three
    bytes of options (flags, box width, box height)."""
    rgb = picture("RGB", 24, 16, 21)
    for order, value in ((b"MM\0*", 6), (b"II*\0", 8)):
        big = order.startswith(b"MM")
        entry = (b"\x01\x12\x00\x03\x00\x00\x00\x01" + value.to_bytes(2, "big") + b"\0\0"
                 if big else b"\x12\x01\x03\x00\x01\x00\x00\x00" + value.to_bytes(2, "little") + b"\0\0")
        count = (1).to_bytes(2, "big" if big else "little")
        offset = (8).to_bytes(4, "big" if big else "little")
        exif = b"Exif\0\0" + order + offset + count + entry + b"\0\0\0\0"
        # Into a box, and (turned band by band as the rows come) without one.
        options = bytes([7, 20, 20]) if big else bytes([5, 0, 0])
        yield "oriented%d.jpg" % value, options + pillow(rgb, "JPEG", exif=exif)
        yield "oriented%d.png" % value, bytes([1, 0, 9]) + pillow(rgb, "PNG", exif=exif[6:])
        yield "oriented%d.webp" % value, bytes([3, 9, 0]) + pillow(rgb, "WEBP", exif=exif)
        yield "oriented%d.tif" % value, bytes([1, 5, 5]) + pillow(rgb, "TIFF", tiffinfo={274: value})
    # XMP's tiff:Orientation in an iTXt chunk, plain and compressed.
    from PIL import PngImagePlugin
    xmp = ("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF><rdf:Description "
           "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:Orientation='5'/></rdf:RDF></x:xmpmeta>")
    for compressed in (False, True):
        chunks = PngImagePlugin.PngInfo()
        chunks.add_itxt("XML:com.adobe.xmp", xmp, zip=compressed)
        yield ("xmp%s.png" % ("_compressed" if compressed else ""),
               bytes([1, 0, 0]) + pillow(rgb, "PNG", pnginfo=chunks))
    try:
        from PIL import ImageCms
        icc = ImageCms.ImageCmsProfile(ImageCms.createProfile("LAB")).tobytes()
        srgb = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
    except ImportError:
        icc = srgb = b""
    if srgb:
        yield "profiled.jpg", bytes([2, 0, 0]) + pillow(rgb, "JPEG", icc_profile=srgb)
        yield "profiled.png", bytes([2, 7, 7]) + pillow(rgb, "PNG", icc_profile=srgb)
        yield "profiled.webp", bytes([2, 0, 0]) + pillow(rgb, "WEBP", icc_profile=srgb)
        yield "profiled.tif", bytes([2, 0, 0]) + pillow(rgb, "TIFF", icc_profile=srgb)
        # The profile in three APP2 chunks, spliced after the start of image.
        third = (len(srgb) + 2) // 3
        parts = [srgb[i * third:(i + 1) * third] for i in range(3)]
        segments = b"".join(b"\xff\xe2" + (16 + len(part)).to_bytes(2, "big") +
                            b"ICC_PROFILE\0" + bytes([i + 1, 3]) + part
                            for i, part in enumerate(parts))
        plain = pillow(rgb, "JPEG")
        yield "chunked_profile.jpg", bytes([2, 0, 0]) + plain[:2] + segments + plain[2:]
    if icc:
        yield "lab_profile.png", bytes([2, 0, 0]) + pillow(rgb, "PNG", icc_profile=icc)
    # Rows that come in order, reduced as they come in a box (the box 7 x 5).
    rgba = picture("RGBA", 20, 14, 22)
    box = bytes([0, 7, 5])
    yield "band.png", box + pillow(rgba, "PNG")
    yield "band_palette.png", box + pillow(rgba.convert("RGB").quantize(16), "PNG", bits=4,
                                          transparency=bytes(range(0, 256, 16)))
    yield "band16.png", box + magick(rgba, "png64:-")
    yield "band_grey1.png", box + pillow(rgba.convert("1"), "PNG")
    yield "band.bmp", box + pillow(rgba.convert("RGB"), "BMP")
    yield "band_rgba.bmp", box + pillow(rgba, "BMP")
    yield "band_rle.tga", box + pillow(rgba, "TGA", compression="tga_rle")
    yield "band_top.tga", box + pillow(rgba.convert("P"), "TGA", orientation=1)
    yield "band.ppm", box + pillow(rgba.convert("RGB"), "PPM")
    yield "band.pgm", box + pillow(rgba.convert("L"), "PPM")
    yield "band.qoi", box + encoded(rgba, "qoi", "qoiconv", "IN", "OUT")


def animated_cursor():
    """An ANI of two ICO frames (Pillow) in three steps."""
    def chunk(name, data):
        return name + struct.pack("<I", len(data)) + data + (b"\0" if len(data) & 1 else b"")
    icons = []
    for seed in (3, 4):
        out = io.BytesIO()
        picture("RGBA", 16, 16, seed).save(out, "ICO", sizes=[(16, 16)])
        icons.append(out.getvalue())
    body = b"ACON" + chunk(b"anih", struct.pack("<9I", 36, 2, 3, 0, 0, 0, 0, 6, 3))
    body += chunk(b"rate", struct.pack("<3I", 6, 12, 6)) + chunk(b"seq ", struct.pack("<3I", 0, 1, 0))
    body += chunk(b"LIST", b"fram" + b"".join(chunk(b"icon", icon) for icon in icons))
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main():
    for name, data in option_inputs():
        write("fuzz_load_options", name, data)
    for name, data in animations():
        write("fuzz_animation", name, data)
    write("fuzz_animation", "cursor.ani", animated_cursor())
    write("fuzz_load_memory", "cursor.ani", animated_cursor())
    for name, data in make_gif_corpus.cases():
        write("fuzz_load_memory", name + ".gif", data)
        write("fuzz_animation", name + ".gif", data)
    for name, data in pictures():
        write("fuzz_load_memory", name, data)
        write("fuzz_animation", name, data)
        if name.endswith(".png"):
            write("fuzz_png_reader", name, data)
    progressive = pillow(picture("RGB", 9, 6, 2), "JPEG", progressive=True)
    for name, data in slow_shapes(progressive):
        write("fuzz_load_memory", name, data)
        write("fuzz_animation", name, data)
    for name, data in dds_files():
        write("fuzz_dds_reader", name, data)
        write("fuzz_load_memory", name, data)
    for name, data in base64_texts():
        write("fuzz_base64_decode", name, data)
    for name, data in byte_blocks():
        write("fuzz_base64_encode", name, data)
    for name, data in saver_inputs():
        write("fuzz_savers", name, data)
    if len(sys.argv) > 2:
        check_every_format_seeded(sys.argv[2])


def check_every_format_seeded(formats):
    seeded = {name.rsplit(".", 1)[-1] for name in os.listdir(os.path.join(OUT, "fuzz_load_memory"))}
    with open(formats) as table:
        rows = [line.rstrip("\n").split("\t") for line in table if not line.startswith("#")]
    missing = [row[0] for row in rows if row[3] == "1" and not seeded & set(row[5].split())]
    if missing:
        sys.exit("make_seeds.py: no seed for " + ", ".join(missing))


main()
