#!/usr/bin/env python3
"""Writes animated GIF, APNG and WebP files made by Pillow, and each one's frames
as Pillow composites them (the reference):
    make_animations.py <folder>
For every animation NAME: NAME (the file) and NAME.frames, whose first line is
'width height frames loops' followed by one line 'delay-ms' and the RGBA bytes in
hex per frame."""
import os
import sys

from PIL import Image, ImageDraw


def frames(size, count, alpha, shape_alpha=160):
    pictures = []
    for index in range(count):
        picture = Image.new("RGBA", size, (0, 0, 0, 0) if alpha else (20, 40, 60, 255))
        draw = ImageDraw.Draw(picture)
        x = 3 + index * 5
        draw.rectangle([x, 2, x + 8, 12], fill=(250, 30 * index, 40, 255 if not alpha else shape_alpha))
        draw.ellipse([1, 14, 10 + index * 3, 20], fill=(10, 200, 90, 255))
        pictures.append(picture)
    return pictures


def reference(path, out):
    with Image.open(path) as animation:
        count = getattr(animation, "n_frames", 1)
        loops = animation.info.get("loop", 1)
        with open(out, "w") as listing:
            listing.write(f"{animation.width} {animation.height} {count} {loops}\n")
            for index in range(count):
                animation.seek(index)
                frame = animation.convert("RGBA")
                listing.write(f"{animation.info.get('duration', 0)} {frame.tobytes().hex()}\n")


def main() -> int:
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    opaque = frames((32, 24), 4, alpha=False)
    made = {
        "opaque.gif": lambda p: opaque[0].convert("RGB").save(
            p, save_all=True, append_images=[f.convert("RGB") for f in opaque[1:]],
            duration=[100, 50, 200, 70], loop=0),
        "twice.gif": lambda p: opaque[0].convert("RGB").save(
            p, save_all=True, append_images=[opaque[1].convert("RGB")], duration=40, loop=2),
        # Opaque shapes: Pillow's reader blends "over" as a paste through the
        # frame's alpha, which equals the compositing rule only at alpha 0 and 255.
        "over.png": lambda p: frames((32, 24), 3, alpha=True, shape_alpha=255)[0].save(
            p, save_all=True, append_images=frames((32, 24), 3, True, 255)[1:],
            duration=[30, 60, 90], loop=0, blend=1, disposal=0),
        "dispose.png": lambda p: frames((32, 24), 3, alpha=True)[0].save(
            p, save_all=True, append_images=frames((32, 24), 3, alpha=True)[1:],
            duration=120, loop=3, blend=0, disposal=[1, 2, 0]),
        "lossless.webp": lambda p: opaque[0].save(
            p, save_all=True, append_images=opaque[1:], duration=[80, 40, 120, 60], loop=0,
            lossless=True),
    }
    for name, make in made.items():
        path = os.path.join(folder, name)
        make(path)
        reference(path, path + ".frames")
    return 0


if __name__ == "__main__":
    sys.exit(main())
