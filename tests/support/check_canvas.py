"""Checks the canvas load_draw_save (PNG) or c_program (TGA) wrote: the background
colour, the picture drawn at (16, 16) with its magenta pixels left out, no alpha.
usage: check_canvas.py <canvas> <picture.png>"""
import sys

from PIL import Image

BACKGROUND = (0x30, 0x60, 0xA0)


def main(canvas_path, picture_path):
    canvas = Image.open(canvas_path)
    picture = Image.open(picture_path).convert("RGBA")
    assert canvas.mode == "RGB", canvas.mode
    assert canvas.size == (picture.width + 32, picture.height + 32), canvas.size
    for x, y in [(0, 0), (canvas.width - 1, canvas.height - 1), (15, 40)]:
        assert canvas.getpixel((x, y)) == BACKGROUND, (x, y)
    for x, y in [(0, 0), (picture.width // 2, picture.height // 2), (40, 90)]:
        r, g, b, _ = picture.getpixel((x, y))
        expected = BACKGROUND if (r, g, b) == (255, 0, 255) else (r, g, b)
        assert canvas.getpixel((x + 16, y + 16)) == expected, (x, y)
    print("canvas ok")


if __name__ == "__main__":
    main(*sys.argv[1:])
