#!/usr/bin/env python3
"""Writes the PCX, LBM and XCF reader fixtures into a folder.

Each picture is made by an independent encoder: netpbm's ppmtopcx and ppmtoilbm,
ImageMagick, GIMP in batch mode, and, for the layouts those tools do not write
(PBM, extra half-brite, 32-bit ILBM, old and 64-bit XCF, zlib tiles), bytes put
together here from the formats' descriptions. Each picture's expected pixels go
next to it as raw R, G, B, A bytes: the source picture for lossless coding, an
independent decoder's output otherwise.

manifest.tsv, one row a fixture:
  file  width  height  channels  tolerance  reference (.rgba, or "refuse:<text>")
"""
import os
import struct
import subprocess
import zlib

from PIL import Image

from fixture_tools import OUT, path, write_table

CONVERT = "/usr/bin/convert"  # ImageMagick's own
ROWS = []


def run(*args, stdin=None, stdout=None):
    subprocess.run(args, check=True, stdin=stdin, stdout=stdout, stderr=subprocess.DEVNULL)


def add(name, picture, channels, tolerance=0):
    """Records a fixture with the RGBA picture it must decode to."""
    picture = picture.convert("RGBA")
    reference = name + ".rgba"
    with open(path(reference), "wb") as f:
        f.write(picture.tobytes())
    ROWS.append((name, picture.width, picture.height, channels, tolerance, reference))


def refuse(name, text):
    ROWS.append((name, 0, 0, 0, 0, "refuse:" + text))


# Source pictures: patterns with many colours, a palette, or alpha.
def pattern(width, height, seed=0):
    picture = Image.new("RGB", (width, height))
    picture.putdata([((x * 7 + seed) % 256, (y * 13 + x * x) % 256, (x * y + 3 * seed) % 256)
                     for y in range(height) for x in range(width)])
    return picture


def paletted(width, height, colours, seed=0):
    return pattern(width, height, seed).quantize(colours, dither=Image.Dither.NONE).convert("RGB")


def with_alpha(width, height):
    picture = pattern(width, height, 5).convert("RGBA")
    picture.putalpha(Image.frombytes("L", (width, height), bytes(
        (x * 9 + y * 20) % 256 for y in range(height) for x in range(width))))
    return picture


def save_ppm(picture, name):
    picture.convert("RGB").save(path(name))
    return path(name)


def netpbm(tool, options, picture, name):
    source = save_ppm(picture, name + ".ppm")
    with open(source, "rb") as f, open(path(name), "wb") as out:
        run(tool, *options, stdin=f, stdout=out)


def decode_with(tool, name):
    """Pixels of `name` as another decoder reads them."""
    ppm = path(name + ".ref.ppm")
    with open(path(name), "rb") as f, open(ppm, "wb") as out:
        run(tool, stdin=f, stdout=out)
    return Image.open(ppm)


# ---- PCX ----
def pcx_fixtures():
    photo = pattern(37, 23)
    cases = [  # name, picture, ppmtopcx options, channels
        ("pcx_24bit_ppmtopcx.pcx", photo, ["-24bit"], 3),
        ("pcx_8bit_ppmtopcx.pcx", paletted(41, 19, 200), ["-8bit"], 3),
        ("pcx_4planes_ppmtopcx.pcx", paletted(33, 17, 16, 1), [], 3),
        ("pcx_3planes_ppmtopcx.pcx", paletted(35, 9, 8, 2), [], 3),
        ("pcx_4bit_packed_ppmtopcx.pcx", paletted(31, 11, 16, 3), ["-packed"], 3),
        ("pcx_2bit_packed_ppmtopcx.pcx", paletted(27, 10, 4, 4), ["-packed"], 3),
        ("pcx_1bit_colours_ppmtopcx.pcx", paletted(45, 7, 2, 5), [], 3),
    ]
    for name, picture, options, channels in cases:
        netpbm("ppmtopcx", options, picture, name)
        add(name, picture, channels)
    # Black and white through pbm, and ImageMagick's RGB, RGBA and palette layouts
    # (with odd bytes-per-line).
    mono = pattern(50, 9).convert("1", dither=Image.Dither.NONE)
    mono.save(path("mono.pbm"))
    with open(path("mono.pbm"), "rb") as f, open(path("pcx_1bit_mono_ppmtopcx.pcx"), "wb") as out:
        run("ppmtopcx", stdin=f, stdout=out)
    add("pcx_1bit_mono_ppmtopcx.pcx", mono, 1)
    magick = [("pcx_24bit_magick.pcx", pattern(29, 13), 3, []),
              ("pcx_32bit_magick.pcx", with_alpha(29, 13), 4, []),
              ("pcx_8bit_magick.pcx", paletted(29, 13, 100), 3, ["-type", "Palette"])]
    for name, picture, channels, options in magick:
        picture.save(path(name + ".png"))
        run(CONVERT, path(name + ".png"), *options, path(name))
        add(name, picture, channels)
    # Grey levels as Pillow writes them: 8 bits, an end palette of grey entries.
    grey = pattern(29, 13).convert("L")
    grey.save(path("pcx_grey_pillow.pcx"))
    add("pcx_grey_pillow.pcx", grey, 1)


# ---- LBM ----
def byte_run1(data):
    out = bytearray()
    i = 0
    while i < len(data):
        run = 1
        while i + run < len(data) and run < 128 and data[i + run] == data[i]:
            run += 1
        if run >= 3:
            out += bytes([257 - run, data[i]])
            i += run
            continue
        start = i
        while i < len(data) and i - start < 128 and not (
                i + 2 < len(data) and data[i] == data[i + 1] == data[i + 2]):
            i += 1
        out += bytes([i - start - 1]) + data[start:i]
    return bytes(out)


def chunk(kind, data):
    return kind + struct.pack(">I", len(data)) + data + (b"\0" if len(data) % 2 else b"")


def iff(form, width, height, planes, rows, compress, cmap=None, camg=None, masking=0,
        transparent=0):
    body = b"".join(byte_run1(row) if compress else row for row in rows)
    bmhd = struct.pack(">HHhhBBBBHBBhh", width, height, 0, 0, planes, masking, int(compress), 0,
                       transparent, 10, 11, width, height)
    data = form + chunk(b"BMHD", bmhd)
    if cmap is not None:
        data += chunk(b"CMAP", bytes(cmap))
    if camg is not None:
        data += chunk(b"CAMG", struct.pack(">I", camg))
    data += chunk(b"BODY", body)
    return b"FORM" + struct.pack(">I", len(data)) + data


def planar_rows(width, height, values, planes):
    """ILBM rows: each plane's bits of `values` (one int a pixel), 16-bit aligned."""
    stride = (width + 15) // 16 * 2
    rows = []
    for y in range(height):
        row = bytearray()
        for plane in range(planes):
            bits = bytearray(stride)
            for x in range(width):
                if values[y * width + x] >> plane & 1:
                    bits[x // 8] |= 0x80 >> (x % 8)
            row += bits
        rows.append(bytes(row))
    return rows


def palette_of(picture):
    p = picture.quantize(256, dither=Image.Dither.NONE)
    return p, p.getpalette()[:3 * len(p.getcolors())]


def lbm_fixtures():
    cases = [  # name, picture, ppmtoilbm options, channels
        ("lbm_8planes_ppmtoilbm.lbm", paletted(41, 19, 200), ["-maxplanes", "8"], 3),
        ("lbm_4planes_ppmtoilbm.lbm", paletted(33, 17, 16, 1), [], 3),
        ("lbm_1plane_ppmtoilbm.lbm", paletted(45, 7, 2, 5), [], 3),
        ("lbm_24bit_ppmtoilbm.lbm", pattern(37, 23), ["-24force"], 3),
        ("lbm_24bit_plain_ppmtoilbm.lbm", pattern(19, 5), ["-24force", "-nocompress"], 3),
        ("lbm_palette_plain_ppmtoilbm.lbm", paletted(21, 6, 30), ["-nocompress"], 3),
    ]
    for name, picture, options, channels in cases:
        netpbm("ppmtoilbm", options, picture, name)
        add(name, picture, channels)
    # HAM is lossy: the reference is netpbm's own decoder, which shifts a HAM value
    # into the top bits where the reader repeats its bits (to reach 255): up to 15
    # apart in HAM6, 3 in HAM8.
    for bits, tolerance in ((6, 15), (8, 3)):
        name = f"lbm_ham{bits}_ppmtoilbm.lbm"
        netpbm("ppmtoilbm", ["-hamforce", f"-ham{bits}"], pattern(40, 12, bits), name)
        add(name, decode_with("ilbmtoppm", name), 3, tolerance)
    # The transparent colour, and a mask plane (skipped).
    picture = paletted(23, 9, 12, 7)
    netpbm("ppmtoilbm", ["-transparent", "#%02x%02x%02x" % picture.getpixel((0, 0))], picture,
           "lbm_transparent_ppmtoilbm.lbm")
    clear = picture.convert("RGBA")
    clear.putdata([p if p[:3] != clear.getpixel((0, 0))[:3] else (*p[:3], 0)
                   for p in clear.getdata()])
    add("lbm_transparent_ppmtoilbm.lbm", clear, 4)
    pattern(23, 9).convert("1").save(path("mask.pbm"))
    netpbm("ppmtoilbm", ["-maskfile", path("mask.pbm")], picture, "lbm_maskplane_ppmtoilbm.lbm")
    add("lbm_maskplane_ppmtoilbm.lbm", picture, 3)

    # Hand-built: PBM (chunky), extra half-brite, 32-bit ILBM with alpha.
    picture = paletted(27, 8, 60, 2)
    indexed, cmap = palette_of(picture)
    pixels = indexed.tobytes()
    rows = [pixels[y * 27:(y + 1) * 27] + b"\0" for y in range(8)]
    for compress in (True, False):
        name = f"lbm_pbm_{'byterun1' if compress else 'plain'}.lbm"
        with open(path(name), "wb") as f:
            f.write(iff(b"PBM ", 27, 8, 8, rows, compress, cmap))
        add(name, picture, 3)

    cmap = [v for i in range(32) for v in ((i * 8) % 256, (i * 37) % 256, 255 - i * 8)]
    values = [(x * 3 + y * 5) % 64 for y in range(7) for x in range(30)]
    with open(path("lbm_ehb.lbm"), "wb") as f:
        f.write(iff(b"ILBM", 30, 7, 6, planar_rows(30, 7, values, 6), True, cmap, camg=0x80))
    ehb = Image.new("RGB", (30, 7))
    ehb.putdata([tuple(c >> (v >= 32) for c in cmap[3 * (v % 32):3 * (v % 32) + 3])
                 for v in values])
    add("lbm_ehb.lbm", ehb, 3)

    picture = with_alpha(21, 6)
    values = [r | g << 8 | b << 16 | a << 24 for r, g, b, a in picture.getdata()]
    with open(path("lbm_32bit.lbm"), "wb") as f:
        f.write(iff(b"ILBM", 21, 6, 32, planar_rows(21, 6, values, 32), True))
    add("lbm_32bit.lbm", picture, 4)


# ---- XCF ----
def xcf_rle(channel):
    out = bytearray()
    i = 0
    while i < len(channel):
        run = 1
        while i + run < len(channel) and channel[i + run] == channel[i]:
            run += 1
        if run >= 3:
            if run > 127:  # the long form
                run = min(run, 0xFFFF)
                out += bytes([127]) + struct.pack(">H", run) + bytes([channel[i]])
            else:
                out += bytes([run - 1, channel[i]])
            i += run
            continue
        start = i
        while i < len(channel) and i - start < 0xFFFF and not (
                i + 2 < len(channel) and channel[i] == channel[i + 1] == channel[i + 2]):
            i += 1
        count = i - start
        out += (bytes([256 - count]) if count < 128 else bytes([128]) + struct.pack(">H", count))
        out += channel[start:i]
    return bytes(out)


def xcf(version, width, height, base, layers, compression=1, colormap=None, precision=150,
        repeat=1):
    """An XCF file; layers top first: dicts of type, width, height, pixels (interleaved),
    x, y, opacity, visible, group. `repeat` lists the layers that many times over."""
    wide = version >= 11
    offset = (lambda v: struct.pack(">Q", v)) if wide else (lambda v: struct.pack(">I", v))
    prop = lambda kind, data: struct.pack(">II", kind, len(data)) + data
    tag = b"file" if version == 0 else b"v%03d" % version
    head = b"gimp xcf " + tag + b"\0" + struct.pack(">III", width, height, base)
    if version >= 4:
        head += struct.pack(">I", precision)
    head += prop(17, bytes([compression]))
    if colormap is not None:
        head += prop(1, struct.pack(">I", len(colormap) // 3) + bytes(colormap))
    head += prop(0, b"")
    size = 8 if wide else 4
    blobs = bytearray()
    start = len(head) + size * (len(layers) * repeat + 2)

    def place(data):
        at = start + len(blobs)
        blobs.extend(data)
        return at

    pointers = []
    for layer in layers:
        w, h, bpp = layer["width"], layer["height"], len(layer["pixels"]) // (
            layer["width"] * layer["height"])
        tiles = []
        for ty in range(0, h, 64):
            for tx in range(0, w, 64):
                tw, th = min(64, w - tx), min(64, h - ty)
                data = b"".join(layer["pixels"][((ty + y) * w + tx) * bpp:
                                                ((ty + y) * w + tx + tw) * bpp]
                                for y in range(th))
                if compression == 1:
                    data = b"".join(xcf_rle(data[c::bpp]) for c in range(bpp))
                elif compression == 2:
                    data = zlib.compress(data)
                tiles.append(place(data))
        level = place(struct.pack(">II", w, h) + b"".join(offset(t) for t in tiles) + offset(0))
        hierarchy = place(struct.pack(">III", w, h, bpp) + offset(level) + offset(0))
        name = b"layer\0"
        props = prop(6, struct.pack(">I", layer.get("opacity", 255)))
        props += prop(8, struct.pack(">I", layer.get("visible", 1)))
        props += prop(15, struct.pack(">ii", layer.get("x", 0), layer.get("y", 0)))
        if layer.get("group"):
            props += prop(29, b"")
        props += prop(0, b"")
        pointers.append(place(struct.pack(">III", w, h, layer["type"]) +
                              struct.pack(">I", len(name)) + name + props +
                              offset(hierarchy) + offset(0)))
    table = b"".join(offset(p) for p in pointers * repeat) + offset(0) + offset(0)
    return head + table + bytes(blobs)


def layer_of(picture, type_, **extra):
    return dict(type=type_, width=picture.width, height=picture.height,
                pixels=picture.tobytes(), **extra)


def paste(canvas, picture, x, y):
    """Binary alpha (0 or 255) layers over the canvas: exact in any compositing."""
    mask = picture.convert("RGBA").getchannel("A")
    canvas.paste(picture.convert("RGBA"), (x, y), mask)


def hand_built_xcf():
    photo = pattern(70, 66)
    cases = []
    # Version 0, one RGB layer over two tile rows and columns, RLE.
    cases.append(("xcf_v0_rgb_rle.xcf", xcf(0, 70, 66, 0, [layer_of(photo, 0)]), photo, 3))
    # Version 3: grey + binary alpha at a negative offset on a larger canvas.
    grey = pattern(40, 30, 3).convert("L")
    alpha = Image.frombytes("L", grey.size, bytes(255 * ((x // 5 + y // 3) % 2)
                                                  for y in range(30) for x in range(40)))
    grey_alpha = Image.merge("LA", (grey, alpha))
    canvas = Image.new("RGBA", (50, 35), (0, 0, 0, 0))
    paste(canvas, grey_alpha.convert("RGBA"), -5, 7)
    cases.append(("xcf_v3_grey_alpha_offset.xcf",
                  xcf(3, 50, 35, 1, [layer_of(grey_alpha, 3, x=-5, y=7)]), canvas, 2))
    # Version 7 indexed with its colour map, tiles uncompressed.
    picture = paletted(66, 20, 40, 6)
    indexed, cmap = palette_of(picture)
    cases.append(("xcf_v7_indexed_plain.xcf",
                  xcf(7, 66, 20, 2, [dict(type=4, width=66, height=20, pixels=indexed.tobytes())],
                      compression=0, colormap=cmap), picture, 3))
    # Version 11 (64-bit offsets), zlib tiles: an RGBA layer over an RGB one, an
    # invisible layer and a group on top.
    bottom = pattern(80, 70, 1)
    top = with_alpha(30, 20)
    top.putalpha(Image.frombytes("L", top.size, bytes(255 * ((x + y) % 3 != 0)
                                                      for y in range(20) for x in range(30))))
    hidden = pattern(80, 70, 9)
    canvas = bottom.convert("RGBA")
    paste(canvas, top, 60, 55)
    layers = [layer_of(hidden, 0, group=1), layer_of(hidden, 0, visible=0),
              layer_of(top, 1, x=60, y=55), layer_of(bottom, 0)]
    cases.append(("xcf_v11_layers_zlib.xcf", xcf(11, 80, 70, 0, layers, compression=2),
                  canvas, 3))
    # Version 8 indexed + alpha, zlib.
    picture = paletted(20, 10, 9, 4)
    indexed, cmap = palette_of(picture)
    alpha = bytes(255 * (i % 4 != 1) for i in range(200))
    pixels = bytes(v for pair in zip(indexed.tobytes(), alpha) for v in pair)
    expected = picture.convert("RGBA")
    expected.putalpha(Image.frombytes("L", (20, 10), alpha))
    cases.append(("xcf_v8_indexed_alpha_zlib.xcf",
                  xcf(8, 20, 10, 2, [dict(type=5, width=20, height=10, pixels=pixels)],
                      compression=2, colormap=cmap), expected, 4))
    for name, data, expected, channels in cases:
        with open(path(name), "wb") as f:
            f.write(data)
        add(name, expected, channels)
    # 16-bit precision is refused.
    with open(path("xcf_v7_16bit.xcf"), "wb") as f:
        f.write(xcf(7, 4, 4, 0, [dict(type=0, width=4, height=4, pixels=bytes(96))],
                    precision=250))
    refuse("xcf_v7_16bit.xcf", "XCF precision beyond 8 bits not supported")
    # One layer listed a thousand times over: far more work than such a small file
    # can justify.
    flat = Image.new("RGB", (2048, 2048), (10, 20, 30))
    with open(path("xcf_shared_layers.xcf"), "wb") as f:
        f.write(xcf(7, 2048, 2048, 0, [layer_of(flat, 0)], repeat=1000))
    refuse("xcf_shared_layers.xcf", "Corrupt XCF")


GIMP_SCRIPT = r"""
(define (load name) (car (gimp-file-load RUN-NONINTERACTIVE name name)))
(define (save-xcf img name)
  (gimp-xcf-save 0 img (car (gimp-image-get-active-drawable img)) name name))
(define (save-flat img name)
  (let* ((dup (car (gimp-image-duplicate img)))
         (layer (car (gimp-image-merge-visible-layers dup CLIP-TO-IMAGE))))
    (gimp-layer-resize-to-image-size layer)
    (file-png-save2 RUN-NONINTERACTIVE dup layer name name 0 9 0 0 0 0 0 0 0)))
(define (plain source name)
  (let ((img (load source))) (save-xcf img name) (save-flat img (string-append name ".png"))))
(define (indexed source name)
  (let ((img (load source)))
    (gimp-image-convert-indexed img CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE 16 FALSE FALSE "")
    (save-xcf img name) (save-flat img (string-append name ".png"))))
(define (add-layer img source x y opacity visible)
  (let ((layer (car (gimp-file-load-layer RUN-NONINTERACTIVE img source))))
    (gimp-image-insert-layer img layer 0 0)
    (gimp-layer-set-offsets layer x y)
    (gimp-layer-set-mode layer LAYER-MODE-NORMAL-LEGACY)
    (gimp-layer-set-opacity layer opacity)
    (gimp-item-set-visible layer visible)))
(define (layers base top hidden name)
  (let ((img (car (gimp-image-new 90 80 RGB))))
    (add-layer img base 5 3 100 TRUE)
    (add-layer img top 50 45 60 TRUE)
    (add-layer img top -10 -4 100 TRUE)
    (add-layer img hidden 0 0 100 FALSE)
    (save-xcf img name) (save-flat img (string-append name ".png"))))
"""


def gimp_fixtures():
    sources = {"rgb": pattern(70, 66, 2), "rgba": with_alpha(45, 30),
               "grey": pattern(33, 20, 4).convert("L"), "pal": pattern(40, 24, 8),
               "base": pattern(60, 50, 3), "hidden": pattern(90, 80, 6)}
    for key, picture in sources.items():
        picture.save(path(f"gimp_{key}.png"))
    calls = [f'(plain "{path("gimp_rgb.png")}" "{path("xcf_rgb_gimp.xcf")}")',
             f'(plain "{path("gimp_rgba.png")}" "{path("xcf_rgba_gimp.xcf")}")',
             f'(plain "{path("gimp_grey.png")}" "{path("xcf_grey_gimp.xcf")}")',
             f'(indexed "{path("gimp_pal.png")}" "{path("xcf_indexed_gimp.xcf")}")',
             f'(layers "{path("gimp_base.png")}" "{path("gimp_rgba.png")}" '
             f'"{path("gimp_hidden.png")}" "{path("xcf_layers_gimp.xcf")}")']
    script = GIMP_SCRIPT + "\n".join(calls) + "\n(gimp-quit 0)\n"
    env = dict(os.environ, HOME=path("gimp-home"))
    os.makedirs(env["HOME"], exist_ok=True)
    subprocess.run(["gimp", "-i", "-d", "-f", "-b", script], check=True, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    expected = [("xcf_rgb_gimp.xcf", 3, 0), ("xcf_rgba_gimp.xcf", 4, 0),
                ("xcf_grey_gimp.xcf", 1, 0), ("xcf_indexed_gimp.xcf", 3, 0),
                ("xcf_layers_gimp.xcf", 4, 2)]  # blending rounds its own way
    for name, channels, tolerance in expected:
        add(name, Image.open(path(name + ".png")), channels, tolerance)


def main():
    os.makedirs(OUT, exist_ok=True)
    pcx_fixtures()
    lbm_fixtures()
    hand_built_xcf()
    gimp_fixtures()
    write_table("manifest.tsv", ROWS)


main()
