"""Writes the BMP, ICO and CUR fixtures of the reader tests, with reference pixels.

Usage: make_bmp_ico_fixtures.py OUTDIR

The files come from encoders that are not this library: ImageMagick's convert
(BMP2: for OS/2 1.x headers, BMP3: for Windows 3.x ones, BMP: for V5), Pillow,
icotool from icoutils, and the byte-level BMP writer below, which covers the header
sizes, depths and codings no tool writes. References are raw R, G, B, A bytes, rows
packed, in NAME.rgba: Pillow's decoding wherever Pillow reads the file (the writer
below is checked against it), otherwise the pixels the file was built from.

OUTDIR/manifest.tsv: file  width  height  reference  rule   (rule: exact | max:N)
OUTDIR/refused.tsv:  file  expected-text
The table of every header size at every depth is the manifest's "table_*" rows.
All content comes from fixed seeds, so every run writes the same files.
"""
import io
import os
import random
import struct
import subprocess

from PIL import Image

from fixture_tools import OUT, convert, path, write_table

manifest = []
refused = []
WIDTH, HEIGHT = 13, 7  # an odd width: every depth pads its rows


def write(name, data):
    with open(path(name), "wb") as out:
        out.write(data)


def reference(name, rgba, width, height, rule="exact"):
    with open(path(name + ".rgba"), "wb") as out:
        out.write(bytes(rgba))
    manifest.append((name, width, height, name + ".rgba", rule))


def pillow_pixels(name):
    with Image.open(path(name)) as image:
        image.load()
        rgba = image.convert("RGBA")
        return rgba.tobytes(), rgba.width, rgba.height


def pillow_reference(name, rule="exact"):
    reference(name, *pillow_pixels(name), rule)


def close(a, b, tolerance):
    return len(a) == len(b) and all(abs(x - y) <= tolerance for x, y in zip(a, b))


# ---------------------------------------------------------------- the byte-level writer

def expand(value, bits):
    """A channel of `bits` bits scaled to 8, rounded (Pillow's rule is within 1)."""
    return (value * 255 + (1 << bits) // 2 - 1) // ((1 << bits) - 1) if bits else 255


class Picture:
    """Pixels as the file stores them, and the R, G, B, A they mean."""

    def __init__(self, bits, seed, alpha=False):
        rng = random.Random(seed)
        self.bits = bits
        self.palette = [(rng.randrange(256), rng.randrange(256), rng.randrange(256))
                        for _ in range(1 << bits)] if bits <= 8 else []
        # 32 bits: B, G, R and the fourth byte, 0 unless the picture has alpha.
        self.values = [[rng.randrange(1 << min(bits, 24)) |
                        (rng.randrange(1, 256) << 24 if alpha and bits == 32 else 0)
                        for _ in range(WIDTH)] for _ in range(HEIGHT)]


MASKS_565 = (0xF800, 0x07E0, 0x001F, 0)
MASKS_555 = (0x7C00, 0x03E0, 0x001F, 0)
MASKS_BGRA = (0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)


def channel(value, mask):
    if mask == 0:
        return 0, 0
    shift = (mask & -mask).bit_length() - 1
    bits = bin(mask).count("1")
    return (value & mask) >> shift, bits


def stored_row(picture, y, masks):
    """One row as stored: indices packed high bit first, or little-endian pixels."""
    bits = picture.bits
    row = bytearray()
    if bits <= 8:
        acc, filled = 0, 0
        for x in range(WIDTH):
            acc = acc << bits | picture.values[y][x]
            filled += bits
            if filled == 8:
                row.append(acc)
                acc, filled = 0, 0
        if filled:
            row.append(acc << (8 - filled))
    else:
        for x in range(WIDTH):
            value = picture.values[y][x]
            if bits == 16:
                value &= masks[0] | masks[1] | masks[2] | masks[3]
            row += value.to_bytes(bits // 8, "little")
    row += bytes(-len(row) % 4)
    return bytes(row)


def meaning(picture, masks, alpha_kept):
    """R, G, B, A bytes of the picture, top row first."""
    out = bytearray()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            value = picture.values[y][x]
            if picture.bits <= 8:
                out += bytes(picture.palette[value]) + b"\xff"
            elif picture.bits == 24:
                out += bytes((value >> 16 & 255, value >> 8 & 255, value & 255, 255))
            else:
                rgb = [expand(*channel(value, mask)) for mask in masks[:3]]
                alpha = expand(*channel(value, masks[3])) if alpha_kept else 255
                out += bytes(rgb + [alpha])
    return out


def info_header(size, width, height, bits, compression, colours, masks):
    if size == 12:
        return struct.pack("<IHhHH", 12, width, height, 1, bits)
    if size == 16:
        return struct.pack("<IiiHH", 16, width, height, 1, bits)
    header = struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, compression, 0,
                         2835, 2835, colours, 0)
    if size == 64:
        return header + bytes(24)
    if size >= 52:
        header += struct.pack("<III", *masks[:3])
    if size >= 56:
        header += struct.pack("<I", masks[3])
    if size >= 108:
        header += struct.pack("<I", 0x73524742) + bytes(48)
    if size == 124:
        header += bytes(16)
    assert len(header) == size, size
    return header


def build_bmp(picture, header_size, compression=0, masks=None, top_down=False,
              palette_entries=None, extra_table=0):
    """A BMP of `picture`: the palette (3-byte entries after a 12-byte header), the
    masks after a 40-byte header, and `extra_table` unused colours at 16 bits and up."""
    masks = masks or (MASKS_555 if picture.bits == 16 else MASKS_BGRA)
    entries = palette_entries if palette_entries is not None else len(picture.palette)
    colours = extra_table if picture.bits > 8 else (0 if palette_entries is None else entries)
    height = -HEIGHT if top_down else HEIGHT
    body = info_header(header_size, WIDTH, height, picture.bits, compression, colours, masks)
    if header_size == 40 and compression == 3:
        body += struct.pack("<III", *masks[:3])
    entry_size = 3 if header_size == 12 else 4
    table = picture.palette[:entries] if picture.bits <= 8 else \
        [(i * 16, 255 - i * 16, i) for i in range(extra_table)]
    for r, g, b in table:
        body += bytes((b, g, r, 0)[:entry_size])
    rows = [stored_row(picture, y, masks) for y in range(HEIGHT)]
    pixels = b"".join(rows if top_down else reversed(rows))
    offset = 14 + len(body)
    return struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset) + body + pixels


# ---------------------------------------------------------------- the table

PILLOW_READS = (12, 40, 64, 108, 124)


def table_cases():
    """(header size, bits, coding, table, top_down) for every header and depth."""
    for header in (12, 16, 40, 52, 56, 64, 108, 124):
        for bits in (1, 4, 8, 16, 24, 32):
            codings = ["rgb"]
            if bits in (16, 32) and header in (40, 52, 56, 108, 124):
                codings.append("bitfields")
            tables = ("full", "short") if bits <= 8 and header >= 40 and header != 64 \
                else ("full",) if bits <= 8 else ("none", "extra")
            for coding in codings:
                for table in tables:
                    for top_down in (False, True):
                        yield header, bits, coding, table, top_down


def make_table():
    for index, (header, bits, coding, table, top_down) in enumerate(table_cases()):
        alpha = coding == "bitfields" and bits == 32 and header >= 56
        picture = Picture(bits, seed=index, alpha=alpha)
        masks = (MASKS_565 if bits == 16 else MASKS_BGRA) if coding == "bitfields" else None
        entries = None
        if table == "short":  # the indices use the first few entries only
            entries = 3 if bits > 1 else 2
            picture.values = [[v % entries for v in row] for row in picture.values]
        name = f"table_h{header}_b{bits}_{coding}_{table}_{'down' if top_down else 'up'}.bmp"
        write(name, build_bmp(picture, header, 3 if coding == "bitfields" else 0, masks,
                              top_down, entries, 16 if table == "extra" else 0))
        used = masks or (MASKS_555 if bits == 16 else MASKS_BGRA)
        # No alpha without an alpha mask; the writer stores 0 as a 32-bit RGB
        # picture's fourth byte, which then means none.
        expected = meaning(picture, used, alpha)
        rule = "max:1" if bits == 16 else "exact"
        if header in PILLOW_READS and not (header == 12 and top_down):
            pixels, width, height = pillow_pixels(name)
            assert close(pixels, expected, 1), name  # the writer agrees with Pillow
            reference(name, pixels, width, height, rule)
        else:
            reference(name, expected, WIDTH, HEIGHT, rule)


# ---------------------------------------------------------------- other BMPs

def source_pictures():
    rng = random.Random(7)
    rgb = Image.new("RGB", (21, 11))
    rgb.putdata([(x * 12, y * 23, (x * y * 7) % 256) for y in range(11) for x in range(21)])
    rgb.save(path("rgb.png"))
    rgba = rgb.convert("RGBA")
    rgba.putalpha(Image.frombytes("L", rgb.size, bytes(rng.randrange(256) for _ in range(21 * 11))))
    rgba.save(path("rgba.png"))
    rgb.quantize(16).convert("RGB").save(path("sixteen.png"))


def make_tool_bmps():
    source_pictures()
    # OS/2 1.x with a palette, as the fault report made them.
    convert("rgb.png", "im_os2_palette.bmp", "-alpha", "off", "-colors", "16", "-type", "Palette",
            coder="BMP2:")
    convert("rgb.png", "im_os2_24.bmp", coder="BMP2:")
    convert("rgb.png", "im_bmp3_24.bmp", coder="BMP3:")
    convert("sixteen.png", "im_bmp3_8.bmp", "-type", "Palette", coder="BMP3:")
    convert("rgb.png", "im_bmp3_1.bmp", "-monochrome", coder="BMP3:")
    convert("sixteen.png", "im_bmp3_rle8.bmp", "-type", "Palette", "-compress", "RLE", coder="BMP3:")
    convert("rgba.png", "im_v5_32_alpha.bmp", coder="BMP:")
    for name in ("im_os2_palette.bmp", "im_os2_24.bmp", "im_bmp3_24.bmp", "im_bmp3_8.bmp",
                 "im_bmp3_1.bmp", "im_bmp3_rle8.bmp", "im_v5_32_alpha.bmp"):
        pillow_reference(name)
    with Image.open(path("rgb.png")) as image:
        image.save(path("pil_24.bmp"))
        image.convert("1").save(path("pil_1.bmp"))
        image.quantize(200).save(path("pil_8.bmp"))
    for name in ("pil_24.bmp", "pil_1.bmp", "pil_8.bmp"):
        pillow_reference(name)


def make_alpha_rules():
    """A 32-bit picture's alpha: kept when some of it is not zero, or when the header
    gives an alpha mask; a picture without masks whose alpha is zero throughout is opaque."""
    picture = Picture(32, seed=90, alpha=True)
    write("alpha_rgb32_kept.bmp", build_bmp(picture, 40))
    reference("alpha_rgb32_kept.bmp", meaning(picture, MASKS_BGRA, True), WIDTH, HEIGHT)
    zero = Picture(32, seed=91)
    write("alpha_rgb32_zero.bmp", build_bmp(zero, 124))
    reference("alpha_rgb32_zero.bmp", meaning(zero, MASKS_BGRA, False), WIDTH, HEIGHT)
    write("alpha_v5_bitfields_zero.bmp", build_bmp(zero, 124, 3, MASKS_BGRA))
    reference("alpha_v5_bitfields_zero.bmp", meaning(zero, MASKS_BGRA, True), WIDTH, HEIGHT)
    write("alpha_40_bitfields_no_mask.bmp", build_bmp(picture, 40, 3, MASKS_BGRA))
    reference("alpha_40_bitfields_no_mask.bmp", meaning(picture, MASKS_BGRA, False), WIDTH, HEIGHT)


def make_odd_bitfields():
    """Masks no tool writes: BI_ALPHABITFIELDS after a 40-byte header, 10-bit
    channels (read by their top 8 bits), and 4-4-4-4 in a V4 header."""
    picture = Picture(32, seed=92, alpha=True)
    masks = (0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    data = bytearray(build_bmp(picture, 40, 3, masks))
    struct.pack_into("<I", data, 14 + 16, 6)
    cut = 14 + 40 + 12  # the alpha mask goes after the three others
    data[cut:cut] = struct.pack("<I", masks[3])
    struct.pack_into("<II", data, 2, len(data), 0)
    struct.pack_into("<I", data, 10, cut + 4)
    write("bitfields_alpha_40.bmp", bytes(data))
    reference("bitfields_alpha_40.bmp", meaning(picture, masks, True), WIDTH, HEIGHT)

    wide = Picture(32, seed=93)
    wide.values = [[(v << 6 | v >> 18) & 0x3FFFFFFF for v in row] for row in wide.values]
    masks_1010102 = (0x3FF00000, 0x000FFC00, 0x000003FF, 0)
    data = build_bmp(wide, 108, 3, masks_1010102)
    write("bitfields_10bit.bmp", data)
    expected = bytearray()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            v = wide.values[y][x]
            expected += bytes((v >> 22 & 255, v >> 12 & 255, v >> 2 & 255, 255))
    reference("bitfields_10bit.bmp", expected, WIDTH, HEIGHT)

    four = Picture(16, seed=94)
    masks_4444 = (0x0F00, 0x00F0, 0x000F, 0xF000)
    four.values = [[v | 0x1000 for v in row] for row in four.values]  # no pixel fully clear
    data = bytearray(build_bmp(four, 108, 3, masks_4444))
    write("bitfields_4444.bmp", bytes(data))
    reference("bitfields_4444.bmp", meaning(four, masks_4444, True), WIDTH, HEIGHT, "max:1")


# ---------------------------------------------------------------- run-length coding

class Rle:
    """Writes RLE8/RLE4 codes and paints what they mean (transparent where no code
    reaches), bottom row first as the file stores them."""

    def __init__(self, bits, width, height, palette):
        self.bits, self.width, self.height, self.palette = bits, width, height, palette
        self.codes = bytearray()
        self.pixels = [[None] * width for _ in range(height)]
        self.x = self.y = 0

    def put(self, index):
        if self.x < self.width and self.y < self.height:
            self.pixels[self.y][self.x] = index
        self.x += 1

    def run(self, count, first, second=None):
        value = first if self.bits == 8 else first << 4 | (first if second is None else second)
        self.codes += bytes((count, value))
        for i in range(count):
            self.put(first if self.bits == 8 or i % 2 == 0 else value & 15)

    def literal(self, indices):
        self.codes += bytes((0, len(indices)))
        if self.bits == 8:
            data = bytes(indices)
        else:
            padded = list(indices) + [0] * (len(indices) % 2)
            data = bytes(a << 4 | b for a, b in zip(padded[::2], padded[1::2]))
        self.codes += data + bytes(len(data) % 2)
        for index in indices:
            self.put(index)

    def end_of_line(self):
        self.codes += b"\x00\x00"
        self.x, self.y = 0, self.y + 1

    def delta(self, right, up):
        self.codes += bytes((0, 2, right, up))
        self.x += right
        self.y += up

    def end(self):
        self.codes += b"\x00\x01"

    def file(self):
        entries = 1 << self.bits
        body = info_header(40, self.width, self.height, self.bits, 1 if self.bits == 8 else 2,
                           0, None)
        for r, g, b in self.palette:
            body += bytes((b, g, r, 0))
        offset = 14 + len(body)
        assert len(self.palette) == entries
        return struct.pack("<2sIHHI", b"BM", offset + len(self.codes), 0, 0, offset) + body + \
            self.codes

    def meaning(self):
        out = bytearray()
        for row in reversed(self.pixels):
            for index in row:
                out += bytes(self.palette[index]) + b"\xff" if index is not None else bytes(4)
        return out


def make_rle():
    rng = random.Random(11)
    for bits in (8, 4):
        palette = [(rng.randrange(256), rng.randrange(256), rng.randrange(256))
                   for _ in range(1 << bits)]
        top = (1 << bits) - 1
        # Every code: runs (RLE4 runs of two alternating indices, odd lengths), literal
        # runs of odd and even length with their padding, a run past the row's end,
        # end of line, a delta across rows, and end of picture before the last rows.
        rle = Rle(bits, 9, 6, palette)
        rle.run(3, 1, 2)
        rle.literal([3, 4, 5])
        rle.run(3, top)
        rle.end_of_line()
        rle.literal([6, 7, 8, 9])
        rle.run(12, 2)  # beyond the row's end: cut off
        rle.end_of_line()
        rle.run(2, 5)
        rle.delta(3, 1)
        rle.run(2, 1, 3)
        rle.end_of_line()
        rle.delta(4, 0)
        rle.literal([1, 2, 3, 4, 5])
        rle.end()
        name = f"rle{bits}_escapes.bmp"
        write(name, rle.file())
        reference(name, rle.meaning(), 9, 6)

        # Every pixel written: Pillow's decoding agrees (its RLE4 reads literal runs
        # of odd length one pixel short, so they have even lengths here).
        full = Rle(bits, 10, 4, palette)
        for y in range(4):
            full.run(4, y + 1, y + 2)
            full.literal([(y + i) % (top + 1) for i in range(4)])
            full.run(2, top - y)
            full.end_of_line()
        full.end()
        name = f"rle{bits}_full.bmp"
        write(name, full.file())
        pixels, width, height = pillow_pixels(name)
        assert pixels == bytes(full.meaning()), name
        reference(name, pixels, width, height)

        # A top-down run-length picture, and one cut inside a literal run.
        down = Rle(bits, 5, 3, palette)
        for y in range(3):
            down.run(5, y + 1)
            down.end_of_line()
        data = bytearray(down.file())
        struct.pack_into("<i", data, 22, -3)
        write(f"rle{bits}_top_down.bmp", bytes(data))
        meaning = down.meaning()
        rows = [meaning[i * 20:(i + 1) * 20] for i in range(3)]
        reference(f"rle{bits}_top_down.bmp", b"".join(reversed(rows)), 5, 3)

        cut = Rle(bits, 6, 2, palette)
        cut.run(6, 1)
        cut.end_of_line()
        head = len(cut.file())
        cut.literal([2, 3, 4, 5, 6, 7])
        data = cut.file()[:head + 3]  # the literal run's code and one byte of it
        write(f"rle{bits}_cut.bmp", data)
        expected = bytes(24) + b"".join(bytes(palette[1]) + b"\xff" for _ in range(6))
        reference(f"rle{bits}_cut.bmp", expected, 6, 2)


# ---------------------------------------------------------------- odd and refused files

def make_odd_files():
    picture = Picture(24, seed=95)
    data = build_bmp(picture, 40)
    # Cut inside the pixels: the rest reads as zeros (black, opaque).
    write("cut_24.bmp", data[:len(data) - 60])
    offset = struct.unpack_from("<I", data, 10)[0]
    stored = data[offset:len(data) - 60] + bytes(60)
    stride = (WIDTH * 3 + 3) // 4 * 4
    expected = bytearray()
    for y in reversed(range(HEIGHT)):
        for x in range(WIDTH):
            b, g, r = stored[y * stride + x * 3:y * stride + x * 3 + 3]
            expected += bytes((r, g, b, 255))
    reference("cut_24.bmp", expected, WIDTH, HEIGHT)

    # Pixel data behind a gap after the palette; a palette shorter than its indices.
    p8 = Picture(8, seed=96)
    data = bytearray(build_bmp(p8, 40))
    offset = struct.unpack_from("<I", data, 10)[0]
    data[offset:offset] = bytes(10)
    struct.pack_into("<I", data, 10, offset + 10)
    write("gap_before_pixels.bmp", bytes(data))
    reference("gap_before_pixels.bmp", meaning(p8, None, False), WIDTH, HEIGHT)

    refusals = {
        "refuse_rle4_at_8_bits.bmp": (build_bmp(Picture(8, 1), 40, 2), "bad BMP"),
        "refuse_bitfields_24.bmp": (build_bmp(Picture(24, 1), 40, 3), "bad BMP"),
        "refuse_jpeg.bmp": (build_bmp(Picture(24, 1), 40, 4), "BMP type not supported: unsupported compression"),
        "refuse_png.bmp": (build_bmp(Picture(24, 1), 40, 5), "BMP type not supported: unsupported compression"),
        "refuse_os2_huffman.bmp": (build_bmp(Picture(1, 1), 64, 3), "BMP type not supported: unsupported compression"),
        "refuse_equal_masks.bmp": (build_bmp(Picture(16, 1), 40, 3, (0x1F, 0x1F, 0x1F, 0)), "bad BMP"),
        "refuse_zero_mask.bmp": (build_bmp(Picture(16, 1), 40, 3, (0x7C00, 0, 0x1F, 0)), "Corrupt BMP"),
        "refuse_no_palette.bmp": (build_bmp(Picture(8, 1), 40, 0, None, False, 0), "Corrupt BMP"),
    }
    planes = bytearray(build_bmp(Picture(24, 1), 40))
    planes[26] = 2
    refusals["refuse_two_planes.bmp"] = (bytes(planes), "bad BMP")
    depth = bytearray(build_bmp(Picture(24, 1), 40))
    depth[28] = 7
    refusals["refuse_7_bits.bmp"] = (bytes(depth), "Corrupt BMP")
    # Pixels placed inside the headers (0: at the file's first byte) would be read
    # from them.
    for offset, name in ((30, "inside_header"), (0, "at_offset_0"), (14, "at_the_info_header"),
                         (60, "inside_masks")):
        inside = bytearray(build_bmp(Picture(32, 1), 40, 3, (0xFF0000, 0xFF00, 0xFF, 0)))
        struct.pack_into("<I", inside, 10, offset)
        refusals["refuse_pixels_" + name + ".bmp"] = (bytes(inside), "Corrupt BMP")
    zero_width = bytearray(build_bmp(Picture(24, 1), 40))
    struct.pack_into("<i", zero_width, 18, 0)
    refusals["refuse_zero_width.bmp"] = (bytes(zero_width), "Corrupt BMP")
    for name, (data, text) in refusals.items():
        write(name, data)
        refused.append((name, text))


# ---------------------------------------------------------------- icons and cursors

def icon_sources():
    rng = random.Random(21)
    sizes = {}
    for size in (16, 32, 48):
        image = Image.new("RGBA", (size, size))
        image.putdata([(x * 5 % 256, y * 7 % 256, (x + y) * 3 % 256,
                        0 if (x + y) % 5 == 0 else 255 if x % 3 else rng.randrange(256))
                       for y in range(size) for x in range(size)])
        name = f"icon{size}.png"
        image.save(path(name))
        sizes[size] = name
    for size in (32, 48):  # few colours, alpha 0 or 255: icotool writes them at 8 bits
        image = Image.new("RGBA", (size, size))
        image.putdata([((x // 4) * 40 % 256, (y // 4) * 60 % 256, 90, 0 if (x * y) % 7 == 0 else 255)
                       for y in range(size) for x in range(size)])
        image.save(path(f"few{size}.png"))
    image = Image.new("RGBA", (256, 256))
    image.putdata([(x, y, 255 - x, 255 if (x // 16 + y // 16) % 2 else 40)
                   for y in range(256) for x in range(256)])
    image.save(path("icon256.png"))
    return sizes


def icotool(target, *arguments):
    subprocess.run(["icotool", "-c", "-o", path(target), *arguments], check=True)


def and_mask_icon(bits, seed):
    """One bitmap picture of `bits` bits with an AND mask (bits 1 transparent)."""
    size = 8
    rng = random.Random(seed)
    entries = 1 << bits if bits <= 8 else 0
    palette = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(entries)]
    colours = [[rng.randrange(entries) if bits <= 8 else rng.randrange(1 << 24)
                for _ in range(size)] for _ in range(size)]
    mask = [[(x + 2 * y) % 3 == 0 for x in range(size)] for y in range(size)]
    body = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, 0, 0, 0, 0, 0)
    for r, g, b in palette:
        body += bytes((b, g, r, 0))
    expected = bytearray()
    rows, mask_rows = [], []
    for y in range(size):
        row = bytearray()
        if bits <= 8:
            acc = 0
            for x in range(size):
                acc = acc << bits | colours[y][x]
            row = bytearray(acc.to_bytes(size * bits // 8, "big"))
        elif bits == 24:
            for value in colours[y]:
                row += value.to_bytes(3, "little")
        else:  # 32 bits whose alpha is zero throughout: the mask gives it
            for value in colours[y]:
                row += value.to_bytes(4, "little")
        row += bytes(-len(row) % 4)
        rows.append(bytes(row))
        bits_row = sum(1 << (7 - x) for x in range(size) if mask[y][x])
        mask_rows.append(bytes((bits_row, 0, 0, 0)))
        for x in range(size):
            value = colours[y][x]
            rgb = palette[value] if bits <= 8 else (value >> 16 & 255, value >> 8 & 255, value & 255)
            expected += bytes(rgb) + (b"\x00" if mask[y][x] else b"\xff")
    body += b"".join(reversed(rows)) + b"".join(reversed(mask_rows))
    return body, expected, size


def icon_file(pictures, kind=1):
    """An ICO (kind 1) or CUR (2) of (width, height, bits, bytes) pictures."""
    head = struct.pack("<HHH", 0, kind, len(pictures))
    offset = 6 + 16 * len(pictures)
    data = b""
    for width, height, bits, body in pictures:
        head += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1 if kind == 1 else 3,
                            bits if kind == 1 else 4, len(body), offset + len(data))
        data += body
    return head + data


def make_icons():
    sizes = icon_sources()
    icotool("tool_sizes.ico", *(path(sizes[s]) for s in (16, 48, 32)))
    icotool("tool_png.ico", path(sizes[16]), "-r", path("icon256.png"))
    icotool("tool_cursor.cur", "--cursor", "-X", "3", "-Y", "5", path(sizes[32]))
    icotool("tool_depths.ico", "-b", "8", path("few48.png"), "-b", "32", path("few48.png"),
            "-b", "8", path("few32.png"))
    icotool("tool_8bit.ico", "-b", "8", path("few48.png"), "-b", "8", path("few32.png"))
    convert(sizes[16], "im_icon.ico")
    with Image.open(path("icon256.png")) as image:
        image.save(path("pil_png.ico"), sizes=[(16, 16), (64, 64)])
    for name in ("tool_sizes.ico", "tool_png.ico", "tool_depths.ico", "tool_8bit.ico",
                 "im_icon.ico",
                 "pil_png.ico"):
        pillow_reference(name)
    pillow_reference("tool_cursor.cur")

    for bits in (1, 4, 8, 24, 32):
        body, expected, size = and_mask_icon(bits, seed=bits)
        name = f"and_mask_{bits}.ico"
        write(name, icon_file([(size, size, bits, body)]))
        reference(name, expected, size, size)
    # The larger of two pictures wins over the deeper one; of equal sizes the deeper.
    small, _, _ = and_mask_icon(32, seed=40)
    large, expected, size = and_mask_icon(4, seed=41)
    write("choose_larger.ico", icon_file([(4, 4, 32, small), (size, size, 4, large)]))
    reference("choose_larger.ico", expected, size, size)
    low, _, _ = and_mask_icon(4, seed=42)
    high, expected, size = and_mask_icon(24, seed=43)
    write("choose_deeper.cur", icon_file([(size, size, 4, low), (size, size, 24, high)], kind=2))
    reference("choose_deeper.cur", expected, size, size)

    body, _, size = and_mask_icon(24, seed=44)
    write("refuse_ico_outside.ico", icon_file([(size, size, 24, body)])[:22])
    refused.append(("refuse_ico_outside.ico", "Corrupt ICO"))
    broken_png = b"\x89PNG\r\n\x1a\n" + bytes(30)
    write("refuse_ico_bad_png.ico", icon_file([(16, 16, 32, broken_png)]))
    refused.append(("refuse_ico_bad_png.ico", "*"))


def main():
    os.makedirs(OUT, exist_ok=True)
    make_table()
    make_tool_bmps()
    make_alpha_rules()
    make_odd_bitfields()
    make_rle()
    make_odd_files()
    make_icons()
    write_table("refused.tsv", refused)
    write_table("manifest.tsv", manifest)


main()
