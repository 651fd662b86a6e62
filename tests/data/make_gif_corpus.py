#!/usr/bin/env python3
"""Writes GIF files built byte by byte, each showing one rule of the format or one
way files stray from it, and each one's frames as Pillow and gdk-pixbuf decode them:
    make_gif_corpus.py <folder>
For every case NAME: NAME.gif, NAME.gif.pillow and (where gdk-pixbuf is present)
NAME.gif.pixbuf, each with the first line 'width height frames loops' followed by
one line per frame: 'delay-ms' and the RGBA bytes in hex."""
import os
import struct
import sys


def lzw(indices, min_size, clear_first=True, end=True, clear_when_full=True, beyond_at=None):
    """The LZW codes of `indices`, packed least significant bit first. beyond_at:
    after that many codes, a code past the table is written instead of the rest."""
    clear, stop = 1 << min_size, (1 << min_size) + 1
    bits, count, out = 0, 0, bytearray()

    def put(code, size):
        nonlocal bits, count
        bits |= code << count
        count += size
        while count >= 8:
            out.append(bits & 255)
            bits >>= 8
            count -= 8

    size, table, next_code, full = min_size + 1, {}, clear + 2, False
    if clear_first:
        put(clear, size)
    prefix, written = None, 0
    for index in indices:
        if prefix is None:
            prefix = index
            continue
        if (prefix, index) in table:
            prefix = table[(prefix, index)]
            continue
        if beyond_at is not None and written == beyond_at:
            put(next_code + 5 if next_code + 5 < (1 << size) else (1 << size) - 1, size)
            prefix = None
            break
        put(prefix, size)
        written += 1
        if next_code < 4096 and not full:
            table[(prefix, index)] = next_code
            next_code += 1
            if next_code - 1 == (1 << size) and size < 12:
                size += 1
        if next_code == 4096:
            if clear_when_full:
                put(clear, size)
                size, table, next_code = min_size + 1, {}, clear + 2
            else:
                full = True
        prefix = index
    if prefix is not None:
        put(prefix, size)
    if end:
        put(stop, size)
    if count:
        out.append(bits & 255)
    return bytes(out)


def sub_blocks(data, terminate=True):
    out = bytearray()
    for at in range(0, len(data), 255):
        piece = data[at:at + 255]
        out += bytes([len(piece)]) + piece
    return bytes(out) + (b"\0" if terminate else b"")


def table(colours, entries):
    flat = b"".join(bytes(c) for c in colours)
    return flat + b"\0" * (3 * entries - len(flat))


def screen(width, height, colours=None, version=b"89a"):
    head = b"GIF" + version + struct.pack("<HH", width, height)
    if colours is None:
        return head + b"\0\0\0"
    bits = max(1, (len(colours) - 1).bit_length())
    return head + bytes([0x80 | (bits - 1), 0, 0]) + table(colours, 1 << bits)


def control(delay=0, dispose=0, transparent=None):
    flags = dispose << 2 | (1 if transparent is not None else 0)
    return b"\x21\xF9\x04" + bytes([flags]) + struct.pack("<H", delay) + \
        bytes([transparent or 0]) + b"\0"


def loop(count, name=b"NETSCAPE2.0"):
    return b"\x21\xFF\x0B" + name + b"\x03\x01" + struct.pack("<H", count) + b"\0"


def image(left, top, width, height, indices, min_size=2, colours=None, interlaced=False,
          terminate=True, **options):
    flags = 0x40 if interlaced else 0
    local = b""
    if colours is not None:
        bits = max(1, (len(colours) - 1).bit_length())
        flags |= 0x80 | (bits - 1)
        local = table(colours, 1 << bits)
    return b"\x2C" + struct.pack("<HHHH", left, top, width, height) + bytes([flags]) + local + \
        bytes([min_size]) + sub_blocks(lzw(indices, min_size, **options), terminate)


PALETTE = [(250, 20, 30), (20, 200, 40), (30, 40, 220), (240, 240, 20)]


def pattern(width, height, colours=4, step=1):
    return [(x // step + y * 3) % colours for y in range(height) for x in range(width)]


def interlace_order(rows, height):
    order = list(range(0, height, 8)) + list(range(4, height, 8)) + list(range(2, height, 4)) + \
        list(range(1, height, 2))
    return [index for row in order for index in rows[row]]


def cases():
    w, h = 12, 9
    full = pattern(w, h)
    rows = [full[y * w:(y + 1) * w] for y in range(h)]
    big = [((x * 7) ^ (y * 13) ^ (x * y)) & 255 for y in range(96) for x in range(96)]
    grey = [(i, i, 255 - i) for i in range(256)]
    yield "basic", screen(w, h, PALETTE) + image(0, 0, w, h, full) + b";"
    yield "no_leading_clear", screen(w, h, PALETTE) + image(0, 0, w, h, full, clear_first=False) + b";"
    yield "no_end_code", screen(w, h, PALETTE) + image(0, 0, w, h, full, end=False) + b";"
    yield "extra_after_end", screen(w, h, PALETTE) + image(0, 0, w, h, full)[:-1] + \
        b"\x04\xAA\xBB\xCC\xDD\0;"
    yield "full_table_no_clear", screen(96, 96, grey) + \
        image(0, 0, 96, 96, big, min_size=8, clear_when_full=False) + b";"
    yield "full_table_cleared", screen(96, 96, grey) + image(0, 0, 96, 96, big, min_size=8) + b";"
    yield "code_beyond_table", screen(w, h, PALETTE) + image(0, 0, w, h, full, beyond_at=20) + b";"
    yield "interlaced", screen(w, h, PALETTE) + \
        image(0, 0, w, h, interlace_order(rows, h), interlaced=True) + b";"
    yield "local_table", screen(w, h, PALETTE) + \
        image(2, 1, 6, 5, pattern(6, 5), colours=[(9, 9, 9), (90, 10, 200), (1, 150, 90), (60, 60, 60)]) + b";"
    yield "no_table", screen(w, h) + image(0, 0, w, h, full) + b";"
    yield "index_beyond_table", screen(w, h, PALETTE[:2]) + image(0, 0, w, h, pattern(w, h, 4), min_size=2) + b";"
    yield "partly_outside", screen(w, h, PALETTE) + image(8, 5, 8, 8, pattern(8, 8)) + b";"
    yield "wholly_outside", loop(0, b"NETSCAPE2.0").join([screen(w, h, PALETTE), b""]) + \
        control(10) + image(0, 0, w, h, full) + control(10) + image(40, 30, 4, 4, pattern(4, 4)) + b";"
    yield "zero_size", screen(w, h, PALETTE) + loop(0) + control(10) + image(0, 0, w, h, full) + \
        control(10) + image(1, 1, 0, 4, []) + control(10) + image(3, 3, 2, 2, [3, 3, 3, 3]) + b";"
    yield "transparency", screen(w, h, PALETTE) + control(0, 0, 1) + image(0, 0, w, h, full) + b";"
    yield "transparent_beyond_table", screen(w, h, PALETTE[:2]) + control(0, 0, 3) + \
        image(0, 0, w, h, pattern(w, h, 4)) + b";"
    frames = [image(0, 0, w, h, [0] * (w * h))]
    frames += [image(2 + i * 2, 2, 3, 4, [1 + i % 3] * 12) for i in range(4)]
    yield "disposals", screen(w, h, PALETTE) + loop(0) + control(10, 1) + frames[0] + \
        control(20, 1) + frames[1] + control(30, 2) + frames[2] + control(40, 3) + frames[3] + \
        control(50, 0) + frames[4] + b";"
    yield "dispose_background_to_transparent", screen(w, h, PALETTE) + loop(0) + \
        control(10, 2) + image(0, 0, w, h, full) + control(10, 1) + image(4, 4, 2, 2, [2] * 4) + b";"
    yield "dispose_previous_first", screen(w, h, PALETTE) + loop(0) + control(10, 3) + \
        image(2, 2, 4, 4, [1] * 16) + control(10) + image(0, 0, 2, 2, [2] * 4) + b";"
    yield "multi_image_still", screen(w, h, PALETTE) + image(0, 0, w, 3, full[:3 * w]) + \
        image(0, 3, w, 3, full[3 * w:6 * w], colours=[(1, 2, 3), (200, 100, 0), (5, 250, 5), (0, 0, 0)]) + \
        image(0, 6, w, 3, full[6 * w:]) + b";"
    yield "delays_make_frames", screen(w, h, PALETTE) + control(5) + image(0, 0, w, h, full) + \
        image(0, 0, 3, 3, [2] * 9) + control(7) + image(5, 5, 3, 3, [3] * 9) + b";"
    yield "loop_in_gif87a", screen(w, h, PALETTE, b"87a") + loop(3) + image(0, 0, w, h, full) + \
        image(1, 1, 2, 2, [2] * 4) + b";"
    yield "animexts_loop", screen(w, h, PALETTE) + loop(0, b"ANIMEXTS1.0") + control(1) + \
        image(0, 0, w, h, full) + control(0) + image(1, 1, 2, 2, [2] * 4) + b";"
    yield "cut_in_data", (screen(w, h, PALETTE) + image(0, 0, w, h, full, terminate=False))[:-6]
    yield "no_trailer", screen(w, h, PALETTE) + image(0, 0, w, h, full)


def write_frames(out, width, height, frames, loops):
    with open(out, "w") as listing:
        listing.write(f"{width} {height} {len(frames)} {loops}\n")
        for delay, rgba in frames:
            listing.write(f"{delay} {rgba.hex()}\n")


def pillow_frames(path):
    from PIL import Image
    try:
        with Image.open(path) as picture:
            frames = []
            for index in range(getattr(picture, "n_frames", 1)):
                picture.seek(index)
                frames.append((picture.info.get("duration", 0), picture.convert("RGBA").tobytes()))
            return picture.width, picture.height, frames, picture.info.get("loop", 1)
    except Exception:
        return None


def pixbuf_frames(path):
    try:
        import gi
        gi.require_version("GdkPixbuf", "2.0")
        from gi.repository import GdkPixbuf, GLib
    except Exception:
        return None
    try:
        animation = GdkPixbuf.PixbufAnimation.new_from_file(path)
    except Exception:
        return None
    start = GLib.TimeVal()
    start.tv_sec, start.tv_usec = 1000, 0
    iterator = animation.get_iter(start)
    frames, now = [], 1000 * 1000000  # microseconds
    for _ in range(32):
        pixbuf = iterator.get_pixbuf().add_alpha(False, 0, 0, 0)
        stride, row = pixbuf.get_rowstride(), pixbuf.get_width() * 4
        pixels = bytes(pixbuf.get_pixels())
        rgba = b"".join(pixels[y * stride:y * stride + row] for y in range(pixbuf.get_height()))
        delay = iterator.get_delay_time()
        frames.append((delay, rgba))
        if delay < 0 or iterator.on_currently_loading_frame():
            break
        now += delay * 1000
        moment = GLib.TimeVal()
        moment.tv_sec, moment.tv_usec = now // 1000000, now % 1000000
        iterator.advance(moment)
    return animation.get_width(), animation.get_height(), frames, 0


def main() -> int:
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in cases():
        path = os.path.join(folder, name + ".gif")
        with open(path, "wb") as out:
            out.write(data)
        for peer, read in (("pillow", pillow_frames), ("pixbuf", pixbuf_frames)):
            frames = read(path)
            if frames is not None:
                write_frames(path + "." + peer, *frames)
    return 0


if __name__ == "__main__":
    sys.exit(main())
