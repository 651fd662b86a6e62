"""The fixtures of the loads with options (load_options_test): pictures whose
orientation exiftool writes (JPEG, PNG, WebP, TIFF; all eight values, either byte
order), AVIF pictures turned by avifenc, pictures for boxes, and damaged pictures;
each with its reference pixels from Pillow (ImageOps.exif_transpose for
orientation, Image.resize with the box filter for boxes) as a PNG.

manifest.tsv, one case a line:
  file  reference  flags  maxWidth  maxHeight  orientation  maxDifference  minPsnr
(orientation: what GetImageFileOrientation gives; maxDifference: the largest
difference of a channel against the reference; minPsnr: the least PSNR against
it, in dB: libjpeg's reduced decodes are near an area reduction, not equal), and
damaged.tsv:
  file  flags  text  builds  (the text the load refuses it with; the plain load
  gives a picture; builds: "every", or "fast" when the build without the codec
  libraries cannot tell, or "stb-refuses" when that build's plain load refuses it)

Second argument: the codec libraries of the build, comma-separated."""
import io
import struct
import sys
import zlib

import numpy

from PIL import Image, ImageCms, ImageFilter, ImageOps, PngImagePlugin

from fixture_tools import path, run, smooth_rgb, write_table

CODECS = set(filter(None, sys.argv[2].split(","))) if len(sys.argv) > 2 else set()
rows = []


def reference(image, name):
    image.convert("RGBA").save(path(name))
    return name


def tag_orientation(name, orientation, little):
    order = ["-ExifByteOrder=Little-endian"] if little else []
    run("exiftool", "-q", "-overwrite_original", "-n", *order,
        "-Orientation=%d" % orientation, path(name))


def upright_reference(name):
    with Image.open(path(name)) as image:
        return reference(ImageOps.exif_transpose(image), name + ".ref.png")


# A picture with no symmetry, 24 × 16, so that every orientation gives other pixels.
picture = smooth_rgb(24, 16, 3)
picture.putpixel((0, 0), (255, 0, 0))
picture.putpixel((23, 0), (0, 255, 0))
picture.putpixel((0, 15), (0, 0, 255))

stores = [("jpg", {"quality": 95}, 3), ("png", {}, 0)]
if "WEBP" in CODECS:
    stores.append(("webp", {"lossless": True}, 0))
if "TIFF" in CODECS:
    stores.append(("tiff", {}, 0))
for extension, options, tolerance in stores:
    for orientation in range(1, 9):
        for little in (False, True):
            if little and extension not in ("jpg", "tiff"):
                continue
            name = "turned%d%s.%s" % (orientation, "le" if little else "", extension)
            picture.save(path(name), **options)
            tag_orientation(name, orientation, little)
            # Pillow's TIFF decoder turns some orientations itself: the PNG's
            # reference (the same pixels, turned by exif_transpose alone) serves.
            upright = ("turned%d.png.ref.png" % orientation if extension == "tiff"
                       else upright_reference(name))
            # libtiff's plain load mirrors 2 to 8 as if they were 2 to 4: what is left.
            left_over = ({5: 5, 6: 7, 7: 5, 8: 7}.get(orientation, 1) if extension == "tiff"
                         else orientation)
            rows.append((name, upright, 1, 0, 0, left_over, tolerance, 40))

# PNG's XMP packet (exiftool's tiff:Orientation, in an iTXt chunk) as exiftool
# writes it, and compressed by Pillow; the reference: the EXIF-tagged PNG's.
for orientation, compressed in [(3, False), (6, True), (7, True)]:
    name = "xmp%d%s.png" % (orientation, "z" if compressed else "")
    picture.save(path(name))
    run("exiftool", "-q", "-overwrite_original", "-n",
        "-XMP-tiff:Orientation=%d" % orientation, path(name))
    if compressed:
        with Image.open(path(name)) as image:
            image.load()
            chunks = PngImagePlugin.PngInfo()
            chunks.add_itxt("XML:com.adobe.xmp", image.text["XML:com.adobe.xmp"], zip=True)
            image.save(path(name), pnginfo=chunks)
    rows.append((name, "turned%d.png.ref.png" % orientation, 1, 0, 0, orientation, 0, 99))

# avifenc's --irot (quarter turns anticlockwise) and --imir (0: top-bottom,
# 1: left-right, in the libavif of Debian 12). The transforms as EXIF numbers them.
if "AVIF" in CODECS:
    picture.save(path("avif_source.png"))
    for options, orientation, upright in [
            (["--irot", "1"], 8, picture.transpose(Image.Transpose.ROTATE_90)),
            (["--irot", "2"], 3, picture.transpose(Image.Transpose.ROTATE_180)),
            (["--irot", "3"], 6, picture.transpose(Image.Transpose.ROTATE_270)),
            (["--imir", "0"], 4, picture.transpose(Image.Transpose.FLIP_TOP_BOTTOM)),
            (["--imir", "1"], 2, picture.transpose(Image.Transpose.FLIP_LEFT_RIGHT))]:
        name = "turned_avif_%s%s.avif" % (options[0][2:], options[1])
        run("avifenc", "-l", "-s", "10", *options, path("avif_source.png"), path(name))
        rows.append((name, reference(upright, name + ".ref.png"), 1, 0, 0, orientation, 0, 99))

# Boxes: a photo-like picture reduced by area. Pillow's reduce() is the reference
# for whole factors; for the others (where Pillow's box filter weighs a partly
# covered pixel wholly or not at all) the mean over each covered area, partly
# covered pixels weighted by the part, colour weighted by alpha.
def area_reduce(image, size):
    pixels = numpy.asarray(image.convert("RGBA"), dtype=numpy.float64)
    alpha = pixels[:, :, 3:4]
    weighted = numpy.concatenate([pixels[:, :, :3] * alpha, alpha], axis=2)

    def weights(source, target):
        matrix = numpy.zeros((target, source))
        for i in range(target):
            start, end = i * source / target, (i + 1) * source / target
            for x in range(int(start), min(source, int(numpy.ceil(end)))):
                matrix[i, x] = min(end, x + 1) - max(start, x)
        return matrix / matrix.sum(axis=1, keepdims=True)

    across = weights(image.width, size[0])
    down = weights(image.height, size[1])
    sums = numpy.einsum("yh,hwc,xw->yxc", down, weighted, across)
    colour = numpy.where(sums[:, :, 3:4] > 0, sums[:, :, :3] / numpy.maximum(sums[:, :, 3:4], 1e-9), 0)
    out = numpy.concatenate([colour, sums[:, :, 3:4]], axis=2)
    return Image.fromarray(numpy.clip(numpy.rint(out), 0, 255).astype(numpy.uint8), "RGBA")


photo = smooth_rgb(300, 200, 7).filter(ImageFilter.GaussianBlur(2))
photo.save(path("photo.png"))
photo.save(path("photo.jpg"), quality=95)
with Image.open(path("photo.jpg")) as image:
    photo_jpeg = image.convert("RGB")
# Pictures taller than one band of rows turned as they come (JPEG, PNG).
for name, orientation in [("photo.jpg", 6), ("photo.jpg", 3), ("photo.png", 8), ("photo.png", 5)]:
    turned = "photo%d.%s" % (orientation, name.split(".")[1])
    with open(path(name), "rb") as source, open(path(turned), "wb") as copy:
        copy.write(source.read())
    tag_orientation(turned, orientation, False)
    rows.append((turned, upright_reference(turned), 1, 0, 0, orientation, 3, 40))
rows.append(("photo.png", reference(photo.reduce(2), "photo_half.ref.png"), 0, 150, 150, 1, 1, 50))
rows.append(("photo.png", reference(photo.reduce(4), "photo_quarter.ref.png"), 0, 75, 0, 1, 1, 50))
for maxWidth, maxHeight in [(100, 100), (64, 0), (0, 37), (299, 1000), (1, 1), (1000, 1000)]:
    scale = min(maxWidth / 300 if maxWidth else 1, maxHeight / 200 if maxHeight else 1, 1)
    size = (max(1, round(300 * scale)), max(1, round(200 * scale)))
    name = reference(area_reduce(photo, size), "photo_%dx%d.ref.png" % size)
    rows.append(("photo.png", name, 0, maxWidth, maxHeight, 1, 1, 50))
    name = reference(area_reduce(photo_jpeg, size), "photo_jpeg_%dx%d.ref.png" % size)
    rows.append(("photo.jpg", name, 0, maxWidth, maxHeight, 1, 16, 33))
# The formats that decode at a reduced size: WebP through libwebp's scaling, SVG
# drawn at the box's size (rsvg-convert's drawing at that size the reference), HEIF
# from the thumbnail it carries.
if "WEBP" in CODECS:
    photo.save(path("photo.webp"), quality=95)
    with Image.open(path("photo.webp")) as image:
        photo_webp = image.convert("RGB")
    for box in [(100, 100), (64, 0)]:
        size = (100, 67) if box == (100, 100) else (64, 43)
        name = reference(area_reduce(photo_webp, size), "photo_webp_%dx%d.ref.png" % size)
        rows.append(("photo.webp", name, 0, box[0], box[1], 1, 24, 33))
if "SVG" in CODECS:
    with open(path("drawing.svg"), "w") as svg:
        svg.write("<?xml version='1.0' encoding='UTF-8'?>\n<!-- drawn by hand -->\n"
                  "<svg xmlns='http://www.w3.org/2000/svg' width='300' height='200'>"
                  "<rect width='300' height='200' fill='#2080c0'/>"
                  "<circle cx='150' cy='100' r='80' fill='#f0c040'/></svg>\n")
    run("rsvg-convert", "-w", "60", "-h", "40", "-o", path("drawing_60.png"), path("drawing.svg"))
    with Image.open(path("drawing_60.png")) as image:
        rows.append(("drawing.svg", reference(image, "drawing_60.ref.png"), 0, 60, 60, 1, 2, 45))
    run("rsvg-convert", "-o", path("drawing_300.png"), path("drawing.svg"))
    with Image.open(path("drawing_300.png")) as image:  # a box larger than it: its own size
        rows.append(("drawing.svg", reference(image, "drawing_300.ref.png"), 0, 900, 900, 1, 2, 45))
if "HEIF" in CODECS:
    run("heif-enc", "-q", "90", "-t", "96", path("photo.png"), "-o", path("photo.heic"))
    run("heif-convert", path("photo.heic"), path("photo_heic.png"))
    with Image.open(path("photo_heic.png")) as image:
        name = reference(area_reduce(image.convert("RGB"), (48, 32)), "photo_heic_48x32.ref.png")
    # heif-enc scales its thumbnail by nearest pixels: near the area reduction only.
    rows.append(("photo.heic", name, 0, 48, 48, 1, 64, 22))
# Alpha: transparent pixels lend no colour to their neighbours.
half = Image.new("RGBA", (40, 20), (255, 0, 0, 255))
half.paste((0, 255, 0, 0), (0, 0, 21, 20))
half.save(path("half.png"))
rows.append(("half.png", reference(area_reduce(half, (4, 2)), "half.ref.png"), 0, 4, 4, 1, 1, 50))
# The box holds the upright picture: orientation 6 of 24 × 16 is 16 × 24, into 8 × 12.
picture.save(path("box6.jpg"), quality=95)
tag_orientation("box6.jpg", 6, False)
with Image.open(path("box6.jpg")) as image:
    upright = area_reduce(ImageOps.exif_transpose(image), (8, 12))
rows.append(("box6.jpg", reference(upright, "box6.ref.png"), 1, 8, 100, 6, 64, 25))
write_table("manifest.tsv", rows)

# Rows that come in order, reduced as they come: pictures of each such layout from
# independent encoders (Pillow, ImageMagick, netpbm, qoiconv); the test holds each
# box load to the plain load reduced whole, and its heap to a band of rows.
# bands.tsv: file  banded (1: its rows come in order, so the load holds no picture;
# an interlaced PNG's do not)
bands = []
grid = numpy.mgrid[0:400, 0:600]
noise_rng = numpy.random.default_rng(5)
base = numpy.stack([grid[1] * 255 // 599, grid[0] * 255 // 399, (grid[0] + grid[1]) % 256], axis=2)
base = numpy.clip(base + noise_rng.integers(-20, 21, base.shape), 0, 255).astype(numpy.uint8)
big = Image.fromarray(base, "RGB")
alpha = Image.fromarray(((grid[1] * 7 + grid[0] * 3) % 256).astype(numpy.uint8), "L")
big_rgba = big.copy()
big_rgba.putalpha(alpha)


def band_fixture(name, banded=1):
    bands.append((name, banded))


for mode in ["RGB", "RGBA", "L", "LA", "P", "1"]:
    image = big_rgba.convert(mode) if mode != "P" else big.quantize(200)
    image.save(path("band_%s.png" % mode.lower()))
    band_fixture("band_%s.png" % mode.lower())
palette = big.quantize(16)
palette.info["transparency"] = bytes(range(0, 256, 16))
palette.save(path("band_p_trns.png"), transparency=bytes(range(0, 256, 16)), bits=4)
band_fixture("band_p_trns.png")
run("convert", path("band_rgba.png"), "-depth", "16", path("band_rgba16.png"))
band_fixture("band_rgba16.png")
big.save(path("band_rgb_level9.png"), compress_level=9)  # many IDAT chunks
band_fixture("band_rgb_level9.png")
run("convert", path("band_rgb.png"), "-interlace", "PNG", path("band_interlaced.png"))
band_fixture("band_interlaced.png", 0)

big.save(path("band_rgb.bmp"))
big.quantize(200).save(path("band_p.bmp"))
big_rgba.save(path("band_rgba.bmp"))
clear = big.copy()
clear.putalpha(0)  # 32 bits with no masks, alpha 0 everywhere: opaque
clear.save(path("band_clear.bmp"))
run("convert", path("band_rgba.png"), path("band_im_rgba.bmp"))
run("convert", path("band_p.png"), "-compress", "RLE", "bmp3:" + path("band_rle8.bmp"))
with open(path("band_rgb.ppm"), "wb") as ppm:
    big.save(ppm, "PPM")
with open(path("band_netpbm.bmp"), "wb") as bmp:
    run("ppmtobmp", path("band_rgb.ppm"), stdout=bmp)
# Stored top row first (a negative height): Pillow's rows turned over by hand.
bottom_up = bytearray(open(path("band_rgb.bmp"), "rb").read())
start = int.from_bytes(bottom_up[10:14], "little")
stride = (600 * 3 + 3) // 4 * 4
pixel_rows = [bottom_up[start + y * stride:start + (y + 1) * stride] for y in range(400)]
bottom_up[22:26] = (-400).to_bytes(4, "little", signed=True)
bottom_up[start:] = b"".join(reversed(pixel_rows))
open(path("band_top_down.bmp"), "wb").write(bytes(bottom_up))
for name in ["band_rgb.bmp", "band_p.bmp", "band_rgba.bmp", "band_clear.bmp", "band_im_rgba.bmp",
             "band_rle8.bmp", "band_netpbm.bmp", "band_top_down.bmp"]:
    band_fixture(name)

for mode in ["RGB", "RGBA", "L", "P"]:
    image = big_rgba.convert(mode) if mode != "P" else big.quantize(200)
    for rle in (False, True):
        for top in (False, True):
            name = "band_%s%s%s.tga" % (mode.lower(), "_rle" if rle else "", "_top" if top else "")
            image.save(path(name), compression="tga_rle" if rle else None,
                       orientation=1 if top else -1)
            band_fixture(name)
with open(path("band_netpbm.tga"), "wb") as tga:
    run("pamtotga", path("band_rgb.ppm"), stdout=tga)
band_fixture("band_netpbm.tga")

band_fixture("band_rgb.ppm")
big.convert("L").save(path("band_grey.pgm"))
band_fixture("band_grey.pgm")
header_end = open(path("band_rgb.ppm"), "rb").read().index(b"255\n") + 4
ppm = open(path("band_rgb.ppm"), "rb").read()
open(path("band_comments.ppm"), "wb").write(b"P6\n# made by hand\n600 400\n# and a comment\n255\n" +
                                             ppm[header_end:])
band_fixture("band_comments.ppm")

run("qoiconv", path("band_rgb.png"), path("band_rgb.qoi"))
run("qoiconv", path("band_rgba.png"), path("band_rgba.qoi"))
band_fixture("band_rgb.qoi")
band_fixture("band_rgba.qoi")
write_table("bands.tsv", bands)


# PNGs whose data breaks after rows have gone out in bands, written here with
# Python's zlib: the box load starts over whole and refuses them as the plain load.
def png_file(width, height, filtered):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", filtered) +
            chunk(b"IEND", b""))


rows_data = bytes(base[:64, :48].tobytes())
filtered = b"".join(bytes([0]) + rows_data[y * 48 * 3:(y + 1) * 48 * 3] for y in range(64))
unknown_filter = bytearray(filtered)
unknown_filter[60 * (48 * 3 + 1)] = 5  # row 60's filter
broken = [("band_filter5.png", png_file(48, 64, zlib.compress(bytes(unknown_filter))))]
broken.append(("band_cut_data.png", png_file(48, 64, zlib.compress(filtered)[:-3000])))
for name, data in broken:
    open(path(name), "wb").write(data)
write_table("bands_broken.tsv", [(name,) for name, _ in broken])

# Colours: sRGB pixels converted by Pillow's ImageCms (lcms2) into a profile of
# colord-data (and ghostscript's CMYK one), then tagged with it in each container.
# The reference is ImageCms's conversion of the tagged pixels back to sRGB.
# colour.tsv: file  reference  maxDifference  minPsnr
ICC = "/usr/share/color/icc/"
SRGB = ImageCms.createProfile("sRGB")
colour = []
vivid = smooth_rgb(64, 48, 11)


def tagged(profile_path, mode="RGB"):
    profile = ImageCms.getOpenProfile(profile_path)
    stored = ImageCms.profileToProfile(vivid, SRGB, profile, outputMode=mode)
    back = ImageCms.profileToProfile(stored, profile, SRGB, outputMode="RGB")
    return stored, profile.tobytes(), back


for profile_name in ("AdobeRGB1998", "ProPhotoRGB"):
    stored, icc, back = tagged(ICC + "colord/%s.icc" % profile_name)
    profile = ImageCms.ImageCmsProfile(io.BytesIO(icc))
    expected = reference(back, "%s.ref.png" % profile_name)
    for extension, options in [("png", {}), ("jpg", {"quality": 98}), ("tiff", {}),
                               ("webp", {"lossless": True})]:
        if (extension == "tiff" and "TIFF" not in CODECS) or (
                extension == "webp" and "WEBP" not in CODECS):
            continue
        name = "%s.%s" % (profile_name, extension)
        stored.save(path(name), icc_profile=icc, **options)
        if extension == "jpg":  # the reference from the pixels the JPEG holds
            with Image.open(path(name)) as image:
                converted = ImageCms.profileToProfile(image, profile, SRGB, outputMode="RGB")
            colour.append((name, reference(converted, name + ".ref.png"), 3, 40))
        else:
            colour.append((name, expected, 1, 45))
    if "AVIF" in CODECS:
        stored.save(path("%s_source.png" % profile_name), icc_profile=icc)
        run("avifenc", "-l", "-s", "10", path("%s_source.png" % profile_name),
            path("%s.avif" % profile_name))
        colour.append(("%s.avif" % profile_name, expected, 1, 45))
    if "HEIF" in CODECS:
        stored.save(path("%s_source.png" % profile_name), icc_profile=icc)
        name = "%s.heic" % profile_name
        run("heif-enc", "-L", "-p", "chroma=444", "--matrix_coefficients=0",
            path("%s_source.png" % profile_name), "-o", path(name))
        run("heif-convert", path(name), path(name + ".png"))  # the pixels it holds
        with Image.open(path(name + ".png")) as image:
            converted = ImageCms.profileToProfile(image.convert("RGB"), profile, SRGB,
                                                  outputMode="RGB")
        colour.append((name, reference(converted, name + ".ref.png"), 3, 40))

# JPEG XL from an Adobe RGB PNG, lossy (kept in libjxl's own colours, whose
# output libjxl may choose) and lossless (the original profile's pixels). The
# references: djxl's PNG with the profile djxl gives it, converted by ImageCms
# (for the lossy one that PNG is linear sRGB in 8 bits, whose dark steps are
# coarse: a looser bound), and for the lossy one djxl asked for sRGB itself.
if "JXL" in CODECS:
    stored, icc, back = tagged(ICC + "colord/AdobeRGB1998.icc")
    stored.save(path("AdobeRGB1998_jxl_source.png"), icc_profile=icc)
    for name, options, tolerance in [("AdobeRGB1998.jxl", [], 6),
                                     ("AdobeRGB1998_lossless.jxl", ["-d", "0"], 1)]:
        run("cjxl", "--quiet", *options, path("AdobeRGB1998_jxl_source.png"), path(name))
        run("djxl", path(name), path(name + ".png"))
        with Image.open(path(name + ".png")) as image:
            profile = ImageCms.ImageCmsProfile(io.BytesIO(image.info["icc_profile"]))
            converted = ImageCms.profileToProfile(image.convert("RGB"), profile, SRGB,
                                                  outputMode="RGB")
        colour.append((name, reference(converted, name + ".ref.png"), tolerance, 40))
    # djxl converts only the pictures in libjxl's own colours.
    run("djxl", path("AdobeRGB1998.jxl"), path("AdobeRGB1998.jxl.srgb.png"),
        "--color_space=RGB_D65_SRG_Rel_SRG")
    with Image.open(path("AdobeRGB1998.jxl.srgb.png")) as image:
        colour.append(("AdobeRGB1998.jxl", reference(image, "AdobeRGB1998.jxl.srgb.ref.png"), 1, 50))

# Alpha stays as it was.
stored, icc, back = tagged(ICC + "colord/AdobeRGB1998.icc")
veil = Image.linear_gradient("L").resize(vivid.size)
stored.putalpha(veil)
back.putalpha(veil)
stored.save(path("AdobeRGB1998_alpha.png"), icc_profile=icc)
colour.append(("AdobeRGB1998_alpha.png", reference(back, "AdobeRGB1998_alpha.ref.png"), 1, 45))

# nclx code points in AVIF: Display P3 primaries with sRGB's curve (12/13), and
# BT.709 with sRGB's curve (1/13, which is sRGB: nothing changes). The reference
# from the primaries' matrices (both white points D65).
def p3_to_srgb(image):
    def matrix(xy):
        (rx, ry), (gx, gy), (bx, by), (wx, wy) = xy
        m = numpy.array([[rx / ry, gx / gy, bx / by], [1, 1, 1],
                         [(1 - rx - ry) / ry, (1 - gx - gy) / gy, (1 - bx - by) / by]])
        white = numpy.array([wx / wy, 1, (1 - wx - wy) / wy])
        return m * numpy.linalg.solve(m, white)
    d65 = (0.3127, 0.3290)
    p3 = matrix([(0.680, 0.320), (0.265, 0.690), (0.150, 0.060), d65])
    srgb = matrix([(0.640, 0.330), (0.300, 0.600), (0.150, 0.060), d65])
    v = numpy.asarray(image.convert("RGB"), dtype=numpy.float64) / 255
    linear = numpy.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)
    out = numpy.clip(linear @ (numpy.linalg.inv(srgb) @ p3).T, 0, 1)
    encoded = numpy.where(out <= 0.0031308, 12.92 * out, 1.055 * out ** (1 / 2.4) - 0.055)
    return Image.fromarray(numpy.rint(encoded * 255).astype(numpy.uint8), "RGB")


if "AVIF" in CODECS:
    vivid.save(path("nclx_source.png"))
    run("avifenc", "-l", "-s", "10", "--cicp", "12/13/0", path("nclx_source.png"),
        path("p3.avif"))
    colour.append(("p3.avif", reference(p3_to_srgb(vivid), "p3.ref.png"), 2, 45))
    run("avifenc", "-l", "-s", "10", "--cicp", "1/13/0", path("nclx_source.png"),
        path("bt709.avif"))
    colour.append(("bt709.avif", reference(vivid, "bt709.ref.png"), 0, 99))

# A CMYK JPEG with its profile (three APP2 chunks: the profile is 187 KB).
stored, icc, back = tagged(ICC + "ghostscript/default_cmyk.icc", mode="CMYK")
stored.save(path("cmyk.jpg"), icc_profile=icc, quality=98)
with Image.open(path("cmyk.jpg")) as image:
    back = ImageCms.profileToProfile(image, ImageCms.ImageCmsProfile(io.BytesIO(icc)), SRGB,
                                     outputMode="RGB")
colour.append(("cmyk.jpg", reference(back, "cmyk.ref.png"), 3, 40))

# A PNG of linear light (gAMA 1.0) with sRGB's chromaticities: sRGB's curve applied.
linear = vivid.point(lambda v: round(255 * ((v / 255) / 12.92 if v <= 10 else ((v / 255 + 0.055) / 1.055) ** 2.4)))
chunks = PngImagePlugin.PngInfo()
chunks.add(b"gAMA", (100000).to_bytes(4, "big"))
chunks.add(b"cHRM", b"".join(round(v * 100000).to_bytes(4, "big") for v in
                             (0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06)))
linear.save(path("linear.png"), pnginfo=chunks)
colour.append(("linear.png", reference(vivid, "linear.ref.png"), 24, 30))

# Already sRGB: said so, or tagged with an sRGB profile; nothing changes.
vivid.save(path("srgb_tagged.jpg"), icc_profile=ImageCms.ImageCmsProfile(SRGB).tobytes(),
           quality=95)
vivid.save(path("srgb_untagged.jpg"), quality=95)
colour.append(("srgb_tagged.jpg", "srgb_untagged.jpg", 0, 99))
write_table("colour.tsv", colour)

# Damage the plain load patches: JPEG data cut short or spoilt (the plain load
# already refuses a PNG cut short or without IEND).
damaged = []
encoded = io.BytesIO()
photo.save(encoded, "JPEG", quality=90)
jpeg = encoded.getvalue()
open(path("cut.jpg"), "wb").write(jpeg[:len(jpeg) * 2 // 3])
damaged.append(("cut.jpg", 4, "Corrupt JPEG: data ends early", "stb-refuses"))
# Only the end of image missing: the scan data is whole.
open(path("no_end.jpg"), "wb").write(jpeg[:-2])
damaged.append(("no_end.jpg", 4, "Corrupt JPEG: data ends early", "stb-refuses"))
scan = jpeg.rfind(b"\xff\xda")
spoilt = bytearray(jpeg)
spoilt[scan + 400:scan + 404] = b"\xff\xd3\xff\xd5"  # restart markers where none belong
open(path("spoilt.jpg"), "wb").write(bytes(spoilt))
damaged.append(("spoilt.jpg", 4, "Corrupt JPEG: damaged data", "fast"))
# A GIF whose image data is cut short: the plain load draws the rows it has.
encoded = io.BytesIO()
photo.quantize(64).save(encoded, "GIF")
gif = encoded.getvalue()
open(path("cut.gif"), "wb").write(gif[:len(gif) // 2])
damaged.append(("cut.gif", 4, "Corrupt GIF: frame cut short", "every"))
write_table("damaged.tsv", damaged)
