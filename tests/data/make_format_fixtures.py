"""Writes the picture fixtures of the format tests, with reference pixels.

Usage: make_format_fixtures.py OUTDIR [PNGSUITE_DIR [CODECS]]

CODECS: the build's codec libraries, comma-separated (WEBP,AVIF,...): the formats
read through them get fixtures only when the build reads them.

Every fixture is made by an encoder that is not this library (ImageMagick's
convert, Pillow, netpbm, icotool, GIMP, each format's own encoder) or, where no
tool writes the variant, byte by byte below. Its reference pixels come from the
source picture for lossless coding, from Pillow or the format's own decoder
otherwise, or, for variants no decoder reads, from the values the file was built
from. References are raw R, G, B, A bytes, rows packed, in NAME.rgba.

OUTDIR/manifest.tsv has one line per fixture:
    file  width  height  reference  rule
with rule "exact", "max:N" (each channel within N) or "psnr:N" (at least N dB).
OUTDIR/refused.tsv lists files that must be refused: file  expected-text ("*": any).
All random content comes from fixed seeds, so every run writes the same files.
"""
import os
import random
import struct
import subprocess
import sys

from PIL import Image

from fixture_tools import OUT, convert, noise, path, run, smooth_rgb, write_table

PNGSUITE = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else None
CODECS = set(filter(None, sys.argv[3].split(","))) if len(sys.argv) > 3 else set()
manifest = []
refused = []


def reference(name, image, rule="exact", file_name=None):
    """Records FILE with the pixels of `image` (a Pillow image) as its reference."""
    rgba = image.convert("RGBA")
    with open(path(name + ".rgba"), "wb") as out:
        out.write(rgba.tobytes())
    manifest.append((file_name or name, rgba.width, rgba.height, name + ".rgba", rule))


def pillow_reference(name, rule="exact"):
    with Image.open(path(name)) as image:  # an animation opens at its first frame
        reference(name, image, rule)


def raw_reference(name, width, height, rgba_bytes, rule="exact"):
    reference(name, Image.frombytes("RGBA", (width, height), bytes(rgba_bytes)), rule)


# ---------------------------------------------------------------- sources

def make_sources():
    smooth_rgb(37, 23, 1).save(path("smooth.png"))
    noise("RGB", 13, 7, 2).save(path("rgb.png"))
    noise("RGBA", 13, 7, 3).save(path("rgba.png"))
    noise("L", 13, 7, 4).save(path("grey.png"))
    rng = random.Random(5)
    palette = noise("RGB", 13, 7, 6).quantize(16)
    palette.save(path("palette.png"))
    # Alpha of only 0 and 255 for the formats that keep one bit of it.
    binary = noise("RGBA", 16, 8, 7)
    binary.putalpha(Image.frombytes("L", (16, 8), bytes(rng.choice((0, 255)) for _ in range(128))))
    binary.save(path("binary_alpha.png"))


# ---------------------------------------------------------------- JPEG

def make_jpeg():
    convert("smooth.png", "baseline.jpg", "-quality", "92")
    pillow_reference("baseline.jpg", "psnr:38")
    convert("smooth.png", "progressive.jpg", "-quality", "92", "-interlace", "JPEG")
    pillow_reference("progressive.jpg", "psnr:38")
    convert("smooth.png", "grey.jpg", "-colorspace", "Gray", "-quality", "92")
    pillow_reference("grey.jpg", "psnr:38")
    # Extended sequential Huffman: the same coding under the SOF1 marker.
    data = bytearray(open(path("baseline.jpg"), "rb").read())
    sof0 = data.find(b"\xff\xc0")
    data[sof0 + 1] = 0xC1
    open(path("extended.jpg"), "wb").write(data)
    pillow_reference("extended.jpg", "psnr:38")


# ---------------------------------------------------------------- PNG

def make_png():
    convert("rgba.png", "rgba_im.png")
    pillow_reference("rgba_im.png")
    convert("grey.png", "grey8.png")
    pillow_reference("grey8.png")
    convert("palette.png", "palette8.png", coder="PNG8:")
    pillow_reference("palette8.png")
    with Image.open(path("palette.png")) as image:
        image.save(path("palette_trns.png"), transparency=bytes((0, 255, 128, 7)))
    pillow_reference("palette_trns.png")
    with Image.open(path("rgb.png")) as image:
        colour = image.getpixel((3, 2))
        image.save(path("rgb_trns.png"), transparency=colour)
    pillow_reference("rgb_trns.png")
    with Image.open(path("grey.png")) as image:
        image.save(path("grey_trns.png"), transparency=image.getpixel((1, 1)))
    pillow_reference("grey_trns.png")
    convert("rgba.png", "interlaced.png", "-interlace", "PNG")
    pillow_reference("interlaced.png")


# ---------------------------------------------------------------- BMP

def bmp_with_header(name, image, header_size):
    """A BMP with a 56- or 108-byte header: 56 as 24-bit BI_RGB (the masks in that
    header are then unused), 108 as 32-bit BI_BITFIELDS with an alpha mask."""
    width, height = image.size
    rgba = image.convert("RGBA")
    bits = 24 if header_size == 56 else 32
    rows = []
    for y in reversed(range(height)):
        row = bytearray()
        for x in range(width):
            r, g, b, a = rgba.getpixel((x, y))
            row += bytes((b, g, r, a)[:bits // 8])
        row += bytes(-len(row) % 4)
        rows.append(bytes(row))
    pixels = b"".join(rows)
    compression = 0 if bits == 24 else 3
    info = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bits, compression,
                       len(pixels), 2835, 2835, 0, 0)
    info += struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    if header_size == 108:
        info += struct.pack("<I", 0x73524742) + bytes(36) + bytes(12)
    assert len(info) == header_size
    offset = 14 + header_size
    data = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset) + info + pixels
    open(path(name), "wb").write(data)


def make_bmp():
    convert("rgb.png", "core12.bmp", coder="BMP2:")
    convert("rgb.png", "info40.bmp", coder="BMP3:")
    convert("palette.png", "palette40.bmp", "-type", "Palette", coder="BMP3:")
    convert("grey.png", "mono40.bmp", "-monochrome", coder="BMP3:")
    with Image.open(path("rgb.png")) as image:
        bmp_with_header("info56.bmp", image, 56)
        # Pillow reads no 56-byte header: that file is checked against its source.
        reference("info56.bmp", image)
    with Image.open(path("rgba.png")) as image:
        bmp_with_header("info108.bmp", image, 108)
    for name in ("core12.bmp", "info40.bmp", "palette40.bmp", "mono40.bmp", "info108.bmp"):
        size = struct.unpack("<I", open(path(name), "rb").read()[14:18])[0]
        assert size in (12, 40, 108), (name, size)
        pillow_reference(name)


# ---------------------------------------------------------------- TGA

def make_tga():
    # ImageMagick: true colour (2), grey (3), their run-length forms (10, 11).
    convert("rgb.png", "type2_24.tga")
    convert("rgba.png", "type2_32.tga")
    convert("grey.png", "type3.tga", "-type", "Grayscale")
    convert("rgba.png", "type10.tga", "-compress", "RLE")
    convert("grey.png", "type11.tga", "-type", "Grayscale", "-compress", "RLE")
    # Pillow writes the colour-mapped types (1, 9).
    with Image.open(path("palette.png")) as image:
        image.save(path("type1.tga"))
        image.save(path("type9.tga"), compression="tga_rle")
    for name, kind in (("type2_24.tga", 2), ("type2_32.tga", 2), ("type3.tga", 3),
                       ("type10.tga", 10), ("type11.tga", 11), ("type1.tga", 1),
                       ("type9.tga", 9)):
        assert open(path(name), "rb").read()[2] == kind, name
        pillow_reference(name)


# ---------------------------------------------------------------- DDS

DDSD_CAPS, DDSD_HEIGHT, DDSD_WIDTH, DDSD_PIXELFORMAT = 0x1, 0x2, 0x4, 0x1000
DDSD_MIPMAPCOUNT, DDSD_LINEARSIZE, DDSD_PITCH = 0x20000, 0x80000, 0x8
DDPF_ALPHAPIXELS, DDPF_FOURCC, DDPF_RGB = 0x1, 0x4, 0x40
DDSCAPS_TEXTURE, DDSCAPS_COMPLEX, DDSCAPS_MIPMAP = 0x1000, 0x8, 0x400000
CUBE_ALL_FACES = 0x200 | 0xFC00


def dds_header(width, height, fourcc=b"\0\0\0\0", bit_count=0, masks=(0, 0, 0, 0),
               pixel_flags=DDPF_FOURCC, mip_count=1, caps2=0):
    flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT
    caps = DDSCAPS_TEXTURE
    if mip_count > 1:
        flags |= DDSD_MIPMAPCOUNT
        caps |= DDSCAPS_COMPLEX | DDSCAPS_MIPMAP
    if caps2:
        caps |= DDSCAPS_COMPLEX
    header = struct.pack("<4sIIIIIII44x", b"DDS ", 124, flags, height, width, 0, 0, mip_count)
    header += struct.pack("<II4sIIIII", 32, pixel_flags, fourcc, bit_count, *masks)
    header += struct.pack("<IIIII", caps, caps2, 0, 0, 0)
    assert len(header) == 128
    return header


def dxt_blocks(width, height, block_bytes, rng):
    count = ((width + 3) // 4) * ((height + 3) // 4)
    return bytes(rng.randrange(256) for _ in range(count * block_bytes))


def write_dds(name, header, *payloads):
    open(path(name), "wb").write(header + b"".join(payloads))


def mip_sizes(width, height, levels):
    for _ in range(levels):
        yield width, height
        width, height = max(1, width // 2), max(1, height // 2)


def pillow_rgba(file_name):
    with Image.open(path(file_name)) as image:
        return image.convert("RGBA")


def make_dds():
    # ImageMagick's writer: DXT1 (opaque), DXT5 (alpha), uncompressed 24-bit. It
    # writes no DXT3; the random blocks below cover that.
    convert("rgb.png", "dxt1_im.dds", "-define", "dds:compression=dxt1")
    convert("rgba.png", "dxt5_im.dds", "-define", "dds:compression=dxt5")
    convert("rgb.png", "rgb24_im.dds", "-define", "dds:compression=none")
    with Image.open(path("binary_alpha.png")) as image:
        image.resize((32, 16)).save(path("big_alpha.png"))
    convert("big_alpha.png", "dxt5_mips_im.dds", "-define", "dds:compression=dxt5",
            "-define", "dds:mipmaps=4")
    for name, fourcc in (("dxt1_im.dds", b"DXT1"), ("dxt5_im.dds", b"DXT5"),
                         ("dxt5_mips_im.dds", b"DXT5")):
        assert open(path(name), "rb").read()[84:88] == fourcc, name
    assert struct.unpack("<I", open(path("dxt5_mips_im.dds"), "rb").read()[28:32])[0] > 1
    for name in ("dxt1_im.dds", "dxt5_im.dds", "dxt5_mips_im.dds"):
        pillow_reference(name, "max:2")
    pillow_reference("rgb24_im.dds")
    # Pillow's writer: uncompressed 32-bit with alpha.
    with Image.open(path("rgba.png")) as image:
        image.save(path("rgba32_pil.dds"))
    pillow_reference("rgba32_pil.dds")

    rng = random.Random(11)
    # Random blocks cover both DXT1 modes (4 colours, 3 colours + transparent),
    # every alpha index and both DXT5 alpha modes. Odd sizes and 1 × 1 included.
    for name, fourcc, size, block in (("dxt1_rand.dds", b"DXT1", (13, 7), 8),
                                      ("dxt1_1x1.dds", b"DXT1", (1, 1), 8),
                                      ("dxt3_rand.dds", b"DXT3", (6, 9), 16),
                                      ("dxt5_rand.dds", b"DXT5", (9, 5), 16),
                                      ("dxt5_1x1.dds", b"DXT5", (1, 1), 16)):
        write_dds(name, dds_header(*size, fourcc=fourcc), dxt_blocks(*size, block, rng))
        pillow_reference(name, "max:2")
    # DXT2 and DXT4 carry DXT3 and DXT5 blocks; they are returned as stored.
    for source, target, fourcc in (("dxt3_rand.dds", "dxt2.dds", b"DXT2"),
                                   ("dxt5_rand.dds", "dxt4.dds", b"DXT4")):
        data = bytearray(open(path(source), "rb").read())
        data[84:88] = fourcc
        open(path(target), "wb").write(data)
        reference(target, pillow_rgba(source), "max:2")

    # Uncompressed with masks Pillow reads (8-bit channels in another order) ...
    with Image.open(path("rgba.png")) as image:
        width, height = image.size
        abgr = bytes(b for r, g, b_, a in image.getdata() for b in (r, g, b_, a))
        write_dds("abgr32.dds", dds_header(width, height, bit_count=32,
                                            masks=(0xFF, 0xFF00, 0xFF0000, 0xFF000000),
                                            pixel_flags=DDPF_RGB | DDPF_ALPHAPIXELS), abgr)
        pillow_reference("abgr32.dds")
        bgr = bytes(b for r, g, b_, a in image.getdata() for b in (r, g, b_))
        write_dds("rgb24_swapped.dds", dds_header(width, height, bit_count=24,
                                                  masks=(0xFF, 0xFF00, 0xFF0000, 0),
                                                  pixel_flags=DDPF_RGB), bgr)
        pillow_reference("rgb24_swapped.dds")
    # ... and masks it does not: 2-10-10-10 in 32 bits and 6-6-6-6 in 24 bits,
    # checked against the values they were made of.
    for name, bits, masks in (("a2r10g10b10.dds", 32,
                               (0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000)),
                              ("rgba6666.dds", 24, (0xFC0000, 0x03F000, 0x000FC0, 0x00003F))):
        width, height = 5, 3
        data, expected = bytearray(), bytearray()
        for _ in range(width * height):
            pixel = 0
            for mask in masks:
                shift = (mask & -mask).bit_length() - 1
                top = mask >> shift
                value = rng.randrange(top + 1)
                pixel |= value << shift
                expected.append((value * 255 + top // 2) // top)
            data += pixel.to_bytes(bits // 8, "little")
        write_dds(name, dds_header(width, height, bit_count=bits, masks=masks,
                                   pixel_flags=DDPF_RGB | DDPF_ALPHAPIXELS), data)
        raw_reference(name, width, height, expected, "max:1")

    # A cube map: six DXT1 faces, each with its mip chain, stacked in file order.
    face_size, levels = (8, 8), 3
    faces, stacked = [], Image.new("RGBA", (8, 48))
    for face in range(6):
        chain = [dxt_blocks(w, h, 8, rng) for w, h in mip_sizes(*face_size, levels)]
        faces.append(b"".join(chain))
        write_dds("face.tmp.dds", dds_header(*face_size, fourcc=b"DXT1"), chain[0])
        stacked.paste(pillow_rgba("face.tmp.dds"), (0, 8 * face))
    os.remove(path("face.tmp.dds"))
    write_dds("cube_dxt1.dds", dds_header(*face_size, fourcc=b"DXT1", mip_count=levels,
                                          caps2=CUBE_ALL_FACES), *faces)
    reference("cube_dxt1.dds", stacked, "max:2")
    # An uncompressed cube map whose faces each have a colour of their own.
    colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255), (255, 0, 255)]
    chains, expected = [], bytearray()
    for r, g, b in colours:
        chain = b""
        for level, (w, h) in enumerate(mip_sizes(3, 3, 2)):
            pixel = bytes((b, g, r)) if level == 0 else bytes((9, 9, 9))
            chain += pixel * (w * h)
        chains.append(chain)
        expected += bytes((r, g, b, 255)) * 9
    write_dds("cube_rgb24.dds", dds_header(3, 3, bit_count=24, masks=(0xFF0000, 0xFF00, 0xFF, 0),
                                           pixel_flags=DDPF_RGB, mip_count=2,
                                           caps2=CUBE_ALL_FACES), *chains)
    raw_reference("cube_rgb24.dds", 3, 18, expected)


# ---------------------------------------------------------------- the wider set

def make_hdr():
    """Flat (not run-length) RGBE scan lines; the decoder maps v to 255 * v^(1/2.2)."""
    width, height = 4, 2
    values = [0.0, 0.0625, 0.25, 0.5, 1.0, 2.0, 0.125, 0.75]
    data = bytearray(b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n" % (height, width))
    expected = bytearray()
    for i in range(width * height):
        channel = [values[(i + c) % len(values)] for c in range(3)]
        top = max(channel)
        if top == 0:
            data += bytes(4)
        else:
            exponent = 0
            while top >= 1.0:
                top, exponent = top / 2, exponent + 1
            while top < 0.5:
                top, exponent = top * 2, exponent - 1
            scale = 256 / 2 ** exponent
            data += bytes(int(v * scale) for v in channel) + bytes((exponent + 128,))
        for v in channel:
            expected.append(min(255, int(255 * v ** (1 / 2.2) + 0.5)))
        expected.append(255)
    open(path("flat.hdr"), "wb").write(data)
    raw_reference("flat.hdr", width, height, expected, "max:1")


def make_pic():
    """An uncompressed RGB + alpha picture in the Softimage PIC layout."""
    width, height = 5, 3
    rng = random.Random(13)
    header = struct.pack(">I4s80sIHHfHH", 0x5380F634, b"\0\0\0\0", bytes(80), 0x50494354,
                         width, height, 1.0, 3, 0)
    packets = bytes((0, 8, 0, 0xF0))  # last packet, 8 bits, uncompressed, R G B A
    pixels = bytes(rng.randrange(256) for _ in range(width * height * 4))
    open(path("plain.pic"), "wb").write(header + packets + pixels)
    raw_reference("plain.pic", width, height, pixels)


def make_wider():
    subprocess.run(["convert", path("palette.png"), path("rgb.png"), "-delay", "10",
                    path("two_frames.gif")], check=True)
    pillow_reference("two_frames.gif")
    subprocess.run(["convert", path("rgb.png"), "-interlace", "GIF", path("interlaced.gif")],
                   check=True)
    pillow_reference("interlaced.gif")
    # An opaque PSD: the two decoders treat a partly transparent composite differently
    # (stb takes its colours as matted on white).
    convert("rgb.png", "layers.psd")
    pillow_reference("layers.psd")
    convert("rgb.png", "colour.ppm")
    pillow_reference("colour.ppm")
    convert("grey.png", "grey.pgm")
    pillow_reference("grey.pgm")
    convert("grey.png", "mono.pbm")  # 1-bit PNM is not read
    refused.append(("mono.pbm", "Image not of any known type, or corrupt"))
    make_hdr()
    make_pic()


# ---------------------------------------------------------------- the newer formats
# One or two fixtures each, through the loaders; the readers' own tests cover the
# variants (make_bmp_ico_fixtures.py, make_pcx_lbm_xcf_fixtures.py,
# make_library_format_fixtures.py).

def source_reference(name, picture_name, rule="exact"):
    with Image.open(path(picture_name)) as image:
        reference(name, image, rule)


def png_decoded_reference(name, tool, *options, rule="max:2", output_option=()):
    """The reference decoded by the format's own tool into NAME.png."""
    run(tool, *options, path(name), *output_option, path(name + ".png"))
    with Image.open(path(name + ".png")) as image:
        image.load()
        reference(name, image, rule)


def make_own_formats():
    # BMP with RLE8 compression (ImageMagick), read by Pillow too.
    convert("palette.png", "rle8.bmp", "-type", "Palette", "-compress", "RLE", coder="BMP3:")
    assert struct.unpack("<I", open(path("rle8.bmp"), "rb").read()[30:34])[0] == 1
    pillow_reference("rle8.bmp")
    # ICO with two sizes (the larger is read) and CUR, from icotool.
    with Image.open(path("rgba.png")) as image:
        image.resize((16, 16)).save(path("icon16.png"))
        image.resize((32, 32)).save(path("icon32.png"))
    run("icotool", "-c", "-o", path("two_sizes.ico"), path("icon16.png"), path("icon32.png"))
    pillow_reference("two_sizes.ico")  # icotool clears some colours under alpha 0
    run("icotool", "-c", "--cursor", "-X", "2", "-Y", "3", "-o", path("cursor.cur"),
        path("icon16.png"))
    pillow_reference("cursor.cur")
    # PCX and ILBM from netpbm, checked against their sources (lossless).
    for tool, name, picture, options in (("ppmtopcx", "palette8.pcx", "palette.png", ["-8bit"]),
                                         ("ppmtopcx", "rgb24.pcx", "rgb.png", ["-24bit"]),
                                         ("ppmtoilbm", "palette.lbm", "palette.png", []),
                                         ("ppmtoilbm", "rgb24.lbm", "rgb.png", ["-24force"])):
        with Image.open(path(picture)) as image:
            image.convert("RGB").save(path(name + ".ppm"))
        with open(path(name + ".ppm"), "rb") as ppm, open(path(name), "wb") as out:
            run(tool, *options, stdin=ppm, stdout=out)
        source_reference(name, picture)
    make_xcf()


GIMP_SAVE = r"""
(define (save-xcf source name)
  (let ((img (car (gimp-file-load RUN-NONINTERACTIVE source source))))
    (gimp-xcf-save 0 img (car (gimp-image-get-active-drawable img)) name name)))
"""


def make_xcf():
    """GIMP in batch mode: an RGB and an RGBA picture, each one layer."""
    calls = ['(save-xcf "%s" "%s")' % (path(png), path(xcf))
             for png, xcf in (("rgb.png", "rgb.xcf"), ("rgba.png", "rgba.xcf"))]
    env = dict(os.environ, HOME=path("gimp-home"))
    os.makedirs(env["HOME"], exist_ok=True)
    script = GIMP_SAVE + "\n".join(calls) + "\n(gimp-quit 0)\n"
    subprocess.run(["gimp", "-i", "-d", "-f", "-b", script], check=True, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    source_reference("rgb.xcf", "rgb.png")
    source_reference("rgba.xcf", "rgba.png")


def patch_ispe(source_name, name, width, height):
    """A copy of an ISO media picture whose every `ispe` box claims width × height."""
    data = bytearray(open(path(source_name), "rb").read())
    at = data.find(b"ispe")
    assert at > 0
    while at > 0:
        data[at + 8:at + 16] = struct.pack(">II", width, height)
        at = data.find(b"ispe", at + 4)
    open(path(name), "wb").write(data)


def make_library_formats():
    """The formats read through codec libraries, where the build has them. The
    files claiming huge sizes (bomb_*) are the picture-limit tests' and not listed."""
    if "WEBP" in CODECS:
        run("cwebp", "-quiet", "-lossless", "-exact", path("rgba.png"), "-o", path("lossless.webp"))
        source_reference("lossless.webp", "rgba.png")
        run("cwebp", "-quiet", "-q", "85", path("smooth.png"), "-o", path("lossy.webp"))
        pillow_reference("lossy.webp", "max:2")
    if "AVIF" in CODECS:
        run("avifenc", "-s", "8", "-l", path("rgb.png"), path("lossless.avif"))
        source_reference("lossless.avif", "rgb.png")
        run("avifenc", "-s", "8", "--min", "10", "--max", "20", path("smooth.png"),
            path("lossy.avif"))
        png_decoded_reference("lossy.avif", "avifdec", "-d", "8")
        patch_ispe("lossy.avif", "bomb_beyond.avif", 60000, 60000)
        patch_ispe("lossy.avif", "bomb_at_limit.avif", 16384, 8192)
    if "JXL" in CODECS:
        run("cjxl", "-d", "0", path("rgba.png"), path("lossless.jxl"))
        source_reference("lossless.jxl", "rgba.png")
        run("cjxl", "-d", "1", path("smooth.png"), path("lossy.jxl"))
        png_decoded_reference("lossy.jxl", "djxl")
    if "HEIF" in CODECS:
        run("heif-enc", "-q", "90", path("smooth.png"), "-o", path("lossy.heic"))
        png_decoded_reference("lossy.heic", "heif-convert")
        patch_ispe("lossy.heic", "bomb_beyond.heic", 60000, 60000)
        patch_ispe("lossy.heic", "bomb_at_limit.heic", 16384, 8192)
    if "TIFF" in CODECS:
        convert("rgb.png", "lzw.tif", "-compress", "lzw")
        source_reference("lzw.tif", "rgb.png")
        convert("rgb.png", "plain.tif", "-compress", "none")
        run("tiffcp", "-c", "zip", "-t", "-w", "16", "-l", "16", path("plain.tif"),
            path("tiled_zip.tif"))
        source_reference("tiled_zip.tif", "rgb.png")
    if "QOI" in CODECS:
        run("qoiconv", path("rgba.png"), path("rgba.qoi"))
        source_reference("rgba.qoi", "rgba.png")
        run("qoiconv", path("smooth.png"), path("rgb.qoi"))
        source_reference("rgb.qoi", "smooth.png")
    if "XPM" in CODECS:
        # Few colours and a transparent one ("None").
        with Image.open(path("binary_alpha.png")) as image:
            few = image.convert("RGB").quantize(6).convert("RGBA")
            few.putalpha(image.getchannel("A"))
            few.putdata([p if p[3] else (0, 0, 0, 0) for p in few.getdata()])
            few.save(path("few_colours.png"))
        convert("few_colours.png", "few_colours.xpm")
        source_reference("few_colours.xpm", "few_colours.png")
    if "SVG" in CODECS:
        open(path("drawing.svg"), "w").write(SVG_DRAWING)
        png_decoded_reference("drawing.svg", "rsvg-convert", rule="max:1", output_option=["-o"])


SVG_DRAWING = """<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="30" height="20">
  <rect x="1" y="1" width="28" height="9" fill="#c03"/>
  <circle cx="10" cy="14" r="5" fill="#0a0" fill-opacity="0.5"/>
  <path d="M18 11 L29 19 L18 19 Z" fill="#fc0" stroke="#000" stroke-width="1"/>
</svg>
"""


# ---------------------------------------------------------------- refusals and PngSuite

def make_refusals():
    open(path("empty.bin"), "wb").close()
    open(path("text.txt"), "w").write("This is a note, not a picture.\n" * 4)
    refused.append(("empty.bin", "*"))
    refused.append(("text.txt", "Image not of any known type, or corrupt"))


def make_pngsuite():
    if not PNGSUITE:
        return
    os.makedirs(path("pngsuite"), exist_ok=True)
    for name in sorted(os.listdir(PNGSUITE)):
        if not name.endswith(".png") or name == "PngSuite.png":
            continue
        source = os.path.join(PNGSUITE, name)
        if name.startswith("x"):
            refused.append((source, "*"))
            continue
        with Image.open(source) as image:
            # Pillow keeps 16-bit samples only as far as its 8-bit modes allow; a
            # sample may round differently from the decoder's own reduction.
            rule = "max:1" if "16" in name else "exact"
            depth = open(source, "rb").read()[24]
            if image.mode == "L" and depth < 8 and "transparency" in image.info:
                # Pillow keeps the transparent grey at the file's bit depth while it
                # scales the samples to 8 bits; scale it alike.
                image.info["transparency"] *= 255 // (2 ** depth - 1)
            if image.mode.startswith("I"):  # 16-bit grey: keep the high byte
                image = image.point(lambda v: v / 256).convert("L")
            rgba = image.convert("RGBA")
        ref = os.path.join("pngsuite", name + ".rgba")
        open(path(ref), "wb").write(rgba.tobytes())
        manifest.append((source, rgba.width, rgba.height, ref, rule))


def main():
    os.makedirs(OUT, exist_ok=True)
    make_sources()
    make_jpeg()
    make_png()
    make_bmp()
    make_tga()
    make_dds()
    make_wider()
    make_own_formats()
    make_library_formats()
    make_refusals()
    make_pngsuite()
    write_table("manifest.tsv", manifest)
    write_table("refused.tsv", refused)


main()
