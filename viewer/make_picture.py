#!/usr/bin/python3
"""Writes viewer/picture.png, the picture compiled into the viewer.

A 256 x 256 RGBA scene (evening sky, sun, hills, water) on a tile with rounded
corners; the four corner areas outside the tile are magenta (255, 0, 255), the
colour the viewer's transparent drawing leaves out, and no other pixel is.
Every alpha is 255. The PNG chunks are written here, not by an image library, so
that the layout is fixed: IHDR, IDAT chunks of 8,192 data bytes (the last one
shorter) holding one zlib stream, IEND.

The film grain on the scene comes from a small xorshift generator; its seed is
chosen so that the file comes out at TARGET_LENGTH bytes. `--search` looks for
such a seed again (after a change to the scene, or with a zlib whose deflate
output differs from the one the seed was found with).

Usage: make_picture.py [output.png] [--search]
"""
import math
import os
import struct
import sys
import zlib

SIZE = 256
CORNER_RADIUS_SQ4 = 16430   # (2 * radius)^2 of the corner arcs: radius about 64.09
ARC_CENTRE_LOW = 128        # doubled coordinates of the arc centres: 64 and 192
ARC_CENTRE_HIGH = 384
MAGENTA = (255, 0, 255)
FRAME_WIDTH = 3.0
IDAT_DATA_LENGTH = 8192
TARGET_LENGTH = 50344
GRAIN_AMPLITUDE = 12
GRAIN_DENSITY = 60          # out of 1024
GRAIN_SEED = 876            # found by --search for TARGET_LENGTH


def outside_tile(x, y):
    """True for pixels in the corner areas outside the rounded square."""
    dx = 2 * x + 1
    dy = 2 * y + 1
    if ARC_CENTRE_LOW <= dx <= ARC_CENTRE_HIGH or ARC_CENTRE_LOW <= dy <= ARC_CENTRE_HIGH:
        return False
    cx = ARC_CENTRE_LOW if dx < ARC_CENTRE_LOW else ARC_CENTRE_HIGH
    cy = ARC_CENTRE_LOW if dy < ARC_CENTRE_LOW else ARC_CENTRE_HIGH
    return (dx - cx) ** 2 + (dy - cy) ** 2 > CORNER_RADIUS_SQ4


def distance_to_tile_edge(x, y):
    """Distance of a pixel centre inside the tile from the tile's outline."""
    px, py = x + 0.5, y + 0.5
    radius = math.sqrt(CORNER_RADIUS_SQ4) / 2
    lo, hi = ARC_CENTRE_LOW / 2, ARC_CENTRE_HIGH / 2
    if (px < lo or px > hi) and (py < lo or py > hi):
        cx = lo if px < lo else hi
        cy = lo if py < lo else hi
        return radius - math.hypot(px - cx, py - cy)
    return min(px, py, SIZE - px, SIZE - py)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(p + (q - p) * t for p, q in zip(a, b))


def hill_line(x):
    return 150 - 22 * math.sin(x / 37.0 + 0.6) - 11 * math.sin(x / 13.0 + 2.1) - 5 * math.cos(x / 6.0)


def scene_colour(x, y):
    """The scene without grain, as floats."""
    horizon = 178
    sun_x, sun_y, sun_r = 170.0, 118.0, 26.0
    if y < horizon:
        colour = mix((18, 34, 96), (250, 168, 88), (y / horizon) ** 1.4)
        glow = math.hypot(x - sun_x, y - sun_y)
        if glow < sun_r:
            colour = mix((255, 236, 150), (255, 205, 110), glow / sun_r)
        elif glow < sun_r * 2.5:
            colour = mix(colour, (255, 214, 130), (sun_r * 2.5 - glow) / (sun_r * 1.5) * 0.6)
        if y > hill_line(x):
            depth = (y - hill_line(x)) / 40.0
            colour = mix((92, 58, 98), (38, 30, 62), depth)
    else:
        depth = (y - horizon) / (SIZE - horizon)
        colour = mix((40, 70, 110), (10, 26, 52), depth)
        ripple = math.sin(y * 1.7 + math.sin(x / 9.0) * 2.0)
        spread = 16 + depth * 30
        if abs(x - sun_x) < spread and ripple > 0.2:
            colour = mix(colour, (250, 200, 120), (1 - abs(x - sun_x) / spread) * 0.8)
    edge = distance_to_tile_edge(x, y)
    if edge < FRAME_WIDTH:
        colour = (236, 226, 206)
    elif edge < FRAME_WIDTH + 2:
        colour = mix((236, 226, 206), colour, (edge - FRAME_WIDTH) / 2)
    return colour


def base_scene():
    return [[scene_colour(x, y) for x in range(SIZE)] for y in range(SIZE)]


class XorShift32:
    def __init__(self, seed):
        self.state = (seed * 2654435761 + 0x9E3779B9) & 0xFFFFFFFF or 1

    def next(self):
        s = self.state
        s ^= (s << 13) & 0xFFFFFFFF
        s ^= s >> 17
        s ^= (s << 5) & 0xFFFFFFFF
        self.state = s
        return s


def raw_scanlines(scene, seed, amplitude=None, density=None):
    """Filter-type-0 scanlines of RGBA bytes, grain on about density / 1024 of the
    pixels inside the tile."""
    amplitude = GRAIN_AMPLITUDE if amplitude is None else amplitude
    density = GRAIN_DENSITY if density is None else density
    rng = XorShift32(seed)
    span = 2 * amplitude + 1
    out = bytearray()
    for y in range(SIZE):
        out.append(0)
        for x in range(SIZE):
            if outside_tile(x, y):
                out += bytes((*MAGENTA, 255))
                continue
            draw = rng.next()
            grain = draw % span - amplitude if draw >> 22 < density else 0
            r, g, b = (max(0, min(255, int(round(c + grain)))) for c in scene[y][x])
            if (r, g, b) == MAGENTA:
                g = 1
            out += bytes((r, g, b, 255))
    return bytes(out)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def encode_png(scanlines):
    stream = zlib.compress(scanlines, 9)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    parts = [b"\x89PNG\r\n\x1a\n", chunk(b"IHDR", header)]
    for start in range(0, len(stream), IDAT_DATA_LENGTH):
        parts.append(chunk(b"IDAT", stream[start:start + IDAT_DATA_LENGTH]))
    parts.append(chunk(b"IEND", b""))
    return b"".join(parts)


def search(scene):
    for seed in range(100000):
        length = len(encode_png(raw_scanlines(scene, seed)))
        print(f"seed {seed}: {length}", flush=True)
        if length == TARGET_LENGTH:
            return seed
    return None


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    here = os.path.dirname(os.path.abspath(__file__))
    output = args[0] if args else os.path.join(here, "picture.png")
    scene = base_scene()
    seed = GRAIN_SEED
    if "--search" in argv:
        seed = search(scene)
        if seed is None:
            sys.exit("no seed gives the target length")
    png = encode_png(raw_scanlines(scene, seed))
    with open(output, "wb") as f:
        f.write(png)
    if len(png) != TARGET_LENGTH:
        sys.exit(f"{output}: {len(png)} bytes, expected {TARGET_LENGTH}")


if __name__ == "__main__":
    main(sys.argv)
