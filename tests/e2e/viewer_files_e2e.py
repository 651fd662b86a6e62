#!/usr/bin/python3
"""The viewer with files and folders, as a user sees it on a private Xvfb display
(800 x 600, no window manager: the usable size is the whole screen).

Usage: viewer_files_e2e.py CASE VIEWER WORKDIR

Cases:
  pictures     an opaque picture shows pixel for pixel (magenta too) in a window of
               its size, titled "name — W × H — format — 1/2"; a transparent one
               over the checkerboard; the screenshot is kept as viewer.png.
  scaled       a picture larger than the display shows scaled down with the area
               filter (against Pillow's box filter); `1` shows it 1:1 and the
               arrows scroll it.
  keys         a folder's pictures in name order, other files left out; every
               turning key; the close button ends the run with code 0.
  failing      a picture that does not decode: its status in the title and on
               stderr, the viewer moves on by itself, the run ends with code 1.
  no_display   no display: titles on stdout, keys from stdin, the end of input
               ends the run; --help, --version and a usage error (code 2); a
               display that is set but unreachable runs the same way; a folder's
               broken picture keeps its place, --recursive takes subfolders.
  window       the window resized through the X server keeps the picture's shape
               (centred, fitted); r and R turn the view and the window; f fills
               the display and f again gives the window back.
  zoom         + and - in steps around the centre, the wheel around the pointer,
               dragging, 0 fitting again; the title shows the zoom.
  upright      a photo whose EXIF says it lies on its side shows upright; a
               picture with a wide-gamut profile shows in sRGB (against lcms2
               through Pillow's ImageCms).

Exit code 0: passed, 1: failed, 77: a needed tool is missing (skipped).
"""
import os
import random
import re
import subprocess
import sys
import time

from viewer_e2e import (Failure, Viewer, Xvfb, clean_environment, need, press_close_button,
                        run_case, screenshot, send_key, RUN_LIMIT, STEP_LIMIT, TOOL_LIMIT)

DISPLAY_SIZE = (800, 600)
CHECKER_SQUARE, CHECKER_LIGHT, CHECKER_DARK = 8, 0xCC, 0x99
DASH, TIMES = " \u2014 ", " \u00D7 "


def title_of(name, size, fmt, position, count):
    return f"{name}{DASH}{size[0]}{TIMES}{size[1]}{DASH}{fmt}{DASH}{position}/{count}"


def noise_picture(size, seed, mode="RGB"):
    from PIL import Image
    rng = random.Random(seed)
    picture = Image.new("RGB", size)
    picture.putdata([(rng.randrange(256), rng.randrange(256), rng.randrange(256))
                     for _ in range(size[0] * size[1])])
    for x in range(0, size[0], 7):  # magenta shows: the viewer draws opaque
        picture.putpixel((x, x % size[1]), (255, 0, 255))
    return picture.convert(mode)


def disc_picture(size):
    """A colour disc on a clear background, its rim half transparent."""
    from PIL import Image
    width, height = size
    picture = Image.new("RGBA", size)
    cx, cy, radius = width / 2, height / 2, min(width, height) * 0.45
    for y in range(height):
        for x in range(width):
            d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
            alpha = 255 if d < radius - 6 else 128 if d < radius else 0
            picture.putpixel((x, y), (int(255 * x / width), int(255 * y / height), 160, alpha))
    return picture


def over_checkerboard(picture):
    """The picture composed as the viewer composes it (RGB)."""
    from PIL import Image
    rgba = picture.convert("RGBA")
    out = Image.new("RGB", rgba.size)
    source, target = rgba.load(), out.load()
    for y in range(rgba.size[1]):
        for x in range(rgba.size[0]):
            r, g, b, a = source[x, y]
            grey = CHECKER_LIGHT if (x // CHECKER_SQUARE + y // CHECKER_SQUARE) % 2 == 0 \
                else CHECKER_DARK
            target[x, y] = tuple((c * a + grey * (255 - a) + 127) // 255 for c in (r, g, b))
    return out


def nearest(picture, screen, scale, offset):
    """The picture at `scale` (above 1) from `offset` on, as the viewer enlarges it."""
    from PIL import Image
    out = Image.new("RGB", screen)
    source, target = picture.load(), out.load()
    for y in range(screen[1]):
        for x in range(screen[0]):
            sx = min(picture.size[0] - 1, int((offset[0] + x) / scale))
            sy = min(picture.size[1] - 1, int((offset[1] + y) / scale))
            target[x, y] = source[sx, sy]
    return out


def on_black(size, picture, at):
    from PIL import Image
    out = Image.new("RGB", size)
    out.paste(picture, at)
    return out


class Session:
    """The viewer in a window on one Xvfb display."""

    def __init__(self, x, executable, args, workdir):
        self.x, self.workdir = x, workdir
        self.env = {**clean_environment(), "DISPLAY": x.display}
        self.viewer = Viewer(executable, self.env, cwd=workdir, args=args)
        self.window = None

    def window_titles(self):
        """{window id: title} of the viewer's visible windows. The titles are read
        back rather than searched for: xdotool's name search does not match text
        beyond ASCII."""
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                              str(self.viewer.process.pid)],
                             env=self.env, capture_output=True,
                             timeout=TOOL_LIMIT).stdout.split()
        titles = {}
        for window in ids:
            name = subprocess.run(["xdotool", "getwindowname", window], env=self.env,
                                  capture_output=True, timeout=TOOL_LIMIT).stdout
            titles[window.decode()] = name.decode("utf-8", "replace").rstrip("\n")
        return titles

    def wait_title(self, title, limit=STEP_LIMIT):
        """The viewer's window once it carries `title` (one window all along). The
        first window must stay for a few looks: SDL may replace a freshly made
        window by another one for its renderer."""
        deadline = time.monotonic() + min(limit, self.viewer.remaining())
        seen, looks = None, 0
        while True:
            if self.viewer.process.poll() is not None:
                out, err = self.viewer.process.communicate()
                raise Failure(f"the viewer ended ({self.viewer.process.returncode}) "
                              f"before the title {title!r}; stdout {out!r}, stderr {err!r}")
            titles = self.window_titles()
            found = [window for window, name in titles.items() if name == title]
            current = found[0] if len(found) == 1 and len(titles) == 1 else None
            looks = looks + 1 if current is not None and current == seen else int(current is not None)
            seen = current
            if current is not None and (self.window is not None or looks >= 3):
                if self.window not in (None, current):
                    raise Failure(f"a new window {current} for {title!r}, was {self.window}")
                self.window = current
                return self.window
            if time.monotonic() > deadline:
                raise Failure(f"no window titled {title!r}; windows: {titles}")
            time.sleep(0.05)

    def key(self, name):
        send_key(self.x.display, self.window, name)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=TOOL_LIMIT,
                       capture_output=True)

    def resize(self, width, height):
        """As a window manager does: the window moved inside the screen, then resized."""
        self.xdotool("windowmove", self.window, "0", "0")
        self.xdotool("windowsize", self.window, str(width), str(height))

    def title(self):
        return self.window_titles().get(self.window, "")

    def expect_screen(self, expected, tolerance=0, what="the window"):
        """Polls screenshots until the window shows `expected` (an RGB image), each
        channel within `tolerance`; returns the screenshot."""
        from PIL import ImageChops
        path = os.path.join(self.workdir, f"viewer_files_{os.getpid()}.png")
        deadline = time.monotonic() + min(STEP_LIMIT, self.viewer.remaining())
        while True:
            shot = screenshot(self.x.display, self.window, path)
            if shot.size == expected.size:
                worst = max(high for _, high in ImageChops.difference(shot, expected).getextrema())
                if worst <= tolerance:
                    return shot
                problem = f"differs by up to {worst} (tolerance {tolerance})"
            else:
                problem = f"is {shot.size}, expected {expected.size}"
            if time.monotonic() > deadline:
                shot.save(os.path.join(self.workdir, "failed_shot.png"))
                expected.save(os.path.join(self.workdir, "failed_expected.png"))
                raise Failure(f"{what} {problem}")
            time.sleep(0.2)

    def finish(self):
        return self.viewer.finish()


def run_session(executable, args, workdir, body):
    need("Xvfb", "xdotool", "import")
    with Xvfb() as x:
        session = Session(x, executable, args, workdir)
        with session.viewer:
            return body(session)


def expect_exit(result, code, what):
    got, out, err = result
    if got != code:
        raise Failure(f"{what}: exit code {got}, expected {code}; stderr {err!r}")
    return out.decode(), err.decode()


def case_pictures(executable, workdir):
    opaque = noise_picture((300, 200), 1)
    opaque.save(os.path.join(workdir, "opaque.png"))
    disc = disc_picture((320, 240))
    disc.save(os.path.join(workdir, "disc.png"))

    def body(s):
        s.wait_title(title_of("opaque.png", (300, 200), "png", 1, 2))
        s.expect_screen(opaque, what="the opaque picture")
        s.key("Right")
        s.wait_title(title_of("disc.png", (320, 240), "png", 2, 2))
        shot = s.expect_screen(over_checkerboard(disc), what="the transparent picture")
        shot.save(os.path.join(workdir, "viewer.png"))
        s.key("Escape")
        out, err = expect_exit(s.finish(), 0, "after Escape")
        if out or err:
            raise Failure(f"printed {out!r} {err!r}")
    run_session(executable, ["opaque.png", "disc.png"], workdir, body)


def case_scaled(executable, workdir):
    from PIL import Image
    rng = random.Random(2)
    # Blocks of colour with sharp edges: the filter's weights at the edges show.
    big = Image.new("RGB", (1600, 1000))
    for _ in range(300):
        x, y = rng.randrange(1600), rng.randrange(1000)
        big.paste((rng.randrange(256), rng.randrange(256), rng.randrange(256)),
                  (x, y, x + rng.randrange(20, 300), y + rng.randrange(20, 300)))
    big.save(os.path.join(workdir, "big.png"))
    title = title_of("big.png", (1600, 1000), "png", 1, 1)

    def body(s):
        s.wait_title(title)
        s.expect_screen(big.resize((800, 500), Image.BOX), tolerance=2, what="the scaled picture")
        s.key("1")
        s.expect_screen(big.crop((0, 0, 800, 600)), what="1:1")
        s.key("Right")  # a step is an eighth of the window: 100 across, 75 down
        s.key("Down")
        s.key("Down")
        s.expect_screen(big.crop((100, 150, 900, 750)), what="1:1 scrolled")
        for _ in range(12):
            s.key("Right")
        s.expect_screen(big.crop((800, 150, 1600, 750)), what="1:1 scrolled to the edge")
        s.key("1")
        s.expect_screen(big.resize((800, 500), Image.BOX), tolerance=2, what="fitted again")
        s.key("q")
        expect_exit(s.finish(), 0, "after q")
    run_session(executable, ["big.png"], workdir, body)


def case_keys(executable, workdir):
    folder = os.path.join(workdir, f"folder_{os.getpid()}")
    os.makedirs(folder, exist_ok=True)
    sizes = {"Pic1.png": (200, 150), "pic2.jpg": (240, 130), "pic10.bmp": (180, 190)}
    for seed, (name, size) in enumerate(sizes.items()):
        noise_picture(size, seed).save(os.path.join(folder, name))
    noise_picture((50, 50), 9).save(os.path.join(folder, ".hidden.png"))
    with open(os.path.join(folder, "notes.txt"), "w") as notes:
        notes.write("not a picture\n")
    os.makedirs(os.path.join(folder, "sub.png"), exist_ok=True)
    order = [("Pic1.png", "png"), ("pic2.jpg", "jpeg"), ("pic10.bmp", "bmp")]

    def title(i):
        name, fmt = order[i]
        return title_of(name, sizes[name], fmt, i + 1, 3)

    def body(s):
        s.wait_title(title(0))
        s.expect_screen(noise_picture(sizes["Pic1.png"], 0), what="the first picture")
        for key, position in (("Right", 1), ("space", 2), ("Right", 2), ("Home", 0),
                              ("End", 2), ("Left", 1), ("BackSpace", 0), ("Left", 0),
                              ("Next", 1), ("Prior", 0), ("Up", 0), ("Next", 1)):
            s.key(key)
            s.wait_title(title(position))
        # The keys were taken one by one; the last title is still the second.
        time.sleep(0.3)
        s.wait_title(title(1), limit=1)
        press_close_button(s.x.display, s.window)
        expect_exit(s.finish(), 0, "after the close button")
    run_session(executable, [folder], workdir, body)


def case_failing(executable, workdir):
    noise_picture((200, 150), 3).save(os.path.join(workdir, "first.png"))
    noise_picture((220, 160), 4).save(os.path.join(workdir, "third.png"))
    with open(os.path.join(workdir, "broken.png"), "wb") as broken:
        broken.write(b"\x89PNG\r\n\x1a\n" + b"\0" * 40)

    def body(s):
        s.wait_title(title_of("first.png", (200, 150), "png", 1, 3))
        s.key("Right")
        # The failure's title holds for 1.5 s: any look within that time sees it.
        s.wait_title(f"broken.png{DASH}Corrupt PNG{DASH}2/3")
        s.wait_title(title_of("third.png", (220, 160), "png", 3, 3))
        s.expect_screen(noise_picture((220, 160), 4), what="the picture after the failure")
        s.key("Left")  # past the failed one
        s.wait_title(title_of("first.png", (200, 150), "png", 1, 3))
        s.key("Escape")
        _, err = expect_exit(s.finish(), 1, "after a picture failed")
        if err.strip() != "viewer: broken.png: Corrupt PNG":
            raise Failure(f"stderr {err!r}")
    run_session(executable, ["first.png", "broken.png", "third.png"], workdir, body)


def case_no_display(executable, workdir):
    noise_picture((200, 150), 5).save(os.path.join(workdir, "one.png"))
    noise_picture((120, 90), 6).save(os.path.join(workdir, "two.png"))
    with open(os.path.join(workdir, "bad.jpg"), "wb") as bad:
        bad.write(b"\xff\xd8\xff\xe0" + b"\0" * 30)
    one = title_of("one.png", (200, 150), "png", 1, 3)
    two = title_of("two.png", (120, 90), "png", 3, 3)

    def run(args, stdin=b""):
        result = subprocess.run([executable, *args], env=clean_environment(), cwd=workdir,
                                input=stdin, capture_output=True, timeout=RUN_LIMIT)
        return result.returncode, result.stdout, result.stderr

    files = ["one.png", "bad.jpg", "two.png"]
    out, _ = expect_exit(run(files), 0, "end of input at once")
    if out != one + "\n":
        raise Failure(f"stdout {out!r}")
    out, err = expect_exit(run(files, b" "), 1, "one key, then the end of input")
    if not out.startswith(one + "\n" + f"bad.jpg{DASH}") or not out.endswith(two + "\n"):
        raise Failure(f"stdout {out!r}")
    if not err.startswith("viewer: bad.jpg: "):
        raise Failure(f"stderr {err!r}")
    out, _ = expect_exit(run(files, b"q "), 0, "q ends the run")
    if out != one + "\n":
        raise Failure(f"stdout {out!r}")
    out, _ = expect_exit(run(["--help"]), 0, "--help")
    if not out.startswith("Usage: viewer"):
        raise Failure(f"--help printed {out!r}")
    out, _ = expect_exit(run(["--version"]), 0, "--version")
    if not re.fullmatch(r"viewer \d+\.\d+\.\d+\n", out):
        raise Failure(f"--version printed {out!r}")
    _, err = expect_exit(run(["--fast", "one.png"]), 2, "an unknown option")
    if "--fast" not in err:
        raise Failure(f"stderr {err!r}")
    _, err = expect_exit(run(["missing.png"]), 1, "a missing file")
    if "missing.png" not in err:
        raise Failure(f"stderr {err!r}")

    # A display set but unreachable: the same console run, ended by the end of input.
    number = next(n for n in range(199, 299) if not os.path.exists(f"/tmp/.X11-unix/X{n}"))
    result = subprocess.run([executable, *files], env={**clean_environment(), "DISPLAY": f":{number}"},
                            cwd=workdir, input=b" ", capture_output=True, timeout=RUN_LIMIT)
    out, _ = expect_exit((result.returncode, result.stdout, result.stderr), 1, "DISPLAY unreachable")
    if not out.startswith(one + "\n") or not out.endswith(two + "\n"):
        raise Failure(f"unreachable display: stdout {out!r}")

    # A folder: the broken picture keeps its place in the count; --recursive adds
    # the subfolder's.
    folder = os.path.join(workdir, "folder")
    os.makedirs(os.path.join(folder, "sub"), exist_ok=True)
    noise_picture((50, 40), 7).save(os.path.join(folder, "a.png"))
    with open(os.path.join(folder, "b.jpg"), "wb") as broken:
        broken.write(b"not a picture at all")
    noise_picture((60, 30), 8).save(os.path.join(folder, "c.png"))
    noise_picture((30, 60), 9).save(os.path.join(folder, "sub", "d.png"))
    out, err = expect_exit(run(["folder"], b"   "), 1, "a folder with a broken picture")
    lines = out.splitlines()
    if len(lines) != 3 or not lines[1].startswith(f"b.jpg{DASH}") or \
            not lines[1].endswith(f"{DASH}2/3") or lines[2] != title_of("c.png", (60, 30), "png", 3, 3):
        raise Failure(f"folder: stdout {out!r}")
    if not err.startswith("viewer: folder/b.jpg: "):
        raise Failure(f"folder: stderr {err!r}")
    out, _ = expect_exit(run(["--recursive", "folder"], b"    "), 1, "--recursive")
    if out.splitlines()[-1] != title_of("d.png", (30, 60), "png", 4, 4):
        raise Failure(f"--recursive: stdout {out!r}")


def case_window(executable, workdir):
    from PIL import Image
    picture = noise_picture((300, 200), 11)
    picture.save(os.path.join(workdir, "wide.png"))

    def body(s):
        s.wait_title(title_of("wide.png", (300, 200), "png", 1, 1))
        s.expect_screen(picture, what="the picture")
        s.resize(500, 200)
        s.expect_screen(on_black((500, 200), picture, (100, 0)), what="a wider window")
        s.resize(150, 300)  # half the size: Pillow's box filter is the area filter then
        fitted = picture.resize((150, 100), Image.BOX)
        s.expect_screen(on_black((150, 300), fitted, (0, 100)), tolerance=2,
                        what="a narrow window")
        s.key("r")  # the view turns, the window takes the turned shape
        s.expect_screen(picture.transpose(Image.ROTATE_270), what="turned clockwise")
        s.key("R")
        s.key("R")
        s.expect_screen(picture.transpose(Image.ROTATE_90), what="turned anticlockwise")
        s.key("r")
        s.expect_screen(picture, what="upright again")
        s.key("f")
        s.expect_screen(on_black(DISPLAY_SIZE, picture, (250, 200)), what="fullscreen")
        s.key("f")
        s.expect_screen(picture, what="a window again")
        s.key("q")
        expect_exit(s.finish(), 0, "after q")
    run_session(executable, ["wide.png"], workdir, body)


def case_zoom(executable, workdir):
    picture = noise_picture((200, 150), 12)
    picture.save(os.path.join(workdir, "zoom.png"))
    title = title_of("zoom.png", (200, 150), "png", 1, 1)

    def wait_for(s, expected):
        deadline = time.monotonic() + STEP_LIMIT
        while s.title() != expected:
            if time.monotonic() > deadline:
                raise Failure(f"title {s.title()!r}, expected {expected!r}")
            time.sleep(0.05)

    def body(s):
        s.wait_title(title)
        s.key("plus")  # 125 %, around the centre (100, 75): offset (25, 19)
        wait_for(s, title + DASH + "125%")
        s.expect_screen(nearest(picture, (200, 150), 1.25, (25, 19)), what="zoomed in")
        s.key("0")
        wait_for(s, title)
        s.expect_screen(picture, what="fitted again")
        # The wheel at (50, 40): that pixel stays under the pointer, offset (13, 10).
        s.xdotool("mousemove", "--window", s.window, "50", "40")
        s.xdotool("click", "4")
        wait_for(s, title + DASH + "125%")
        s.expect_screen(nearest(picture, (200, 150), 1.25, (13, 10)), what="the wheel")
        # Dragging by (-30, -10) moves the view by (30, 10).
        s.xdotool("mousemove", "--window", s.window, "150", "100")
        s.xdotool("mousedown", "1")
        s.xdotool("mousemove", "--window", s.window, "135", "95")
        s.xdotool("mousemove", "--window", s.window, "120", "90")
        s.xdotool("mouseup", "1")
        s.expect_screen(nearest(picture, (200, 150), 1.25, (43, 20)), what="dragged")
        s.key("minus")  # back to 1:1, which fits the window: centred
        wait_for(s, title + DASH + "100%")
        s.expect_screen(picture, what="zoomed out to 1:1")
        s.key("Escape")
        expect_exit(s.finish(), 0, "after Escape")
    run_session(executable, ["zoom.png"], workdir, body)


def case_upright(executable, workdir):
    from PIL import Image, ImageOps
    exif = Image.Exif()
    exif[0x0112] = 6  # turned a quarter: the camera was held on its side
    noise_picture((240, 180), 13).save(os.path.join(workdir, "phone.jpg"), exif=exif,
                                       quality=95)
    with Image.open(os.path.join(workdir, "phone.jpg")) as stored:
        upright = ImageOps.exif_transpose(stored).convert("RGB")

    from PIL import ImageCms
    adobe_path = "/usr/share/color/icc/colord/AdobeRGB1998.icc"
    srgb = ImageCms.createProfile("sRGB")
    adobe = ImageCms.getOpenProfile(adobe_path)
    vivid = noise_picture((200, 150), 14)
    stored = ImageCms.profileToProfile(vivid, srgb, adobe, outputMode="RGB")
    stored.save(os.path.join(workdir, "wide.png"), icc_profile=adobe.tobytes())
    shown = ImageCms.profileToProfile(stored, adobe, srgb, outputMode="RGB")

    def body(s):
        s.wait_title(title_of("phone.jpg", (180, 240), "jpeg", 1, 2))
        s.expect_screen(upright, tolerance=3, what="the photo upright")
        s.key("Right")
        s.wait_title(title_of("wide.png", (200, 150), "png", 2, 2))
        s.expect_screen(shown, tolerance=3, what="the wide-gamut picture in sRGB")
        s.key("q")
        expect_exit(s.finish(), 0, "after q")
    run_session(executable, ["phone.jpg", "wide.png"], workdir, body)


def case_animation(executable, workdir):
    """An animated GIF of two flat frames plays (both are shown in turn); Space
    pauses it (the title says so, and the screen stays on one frame)."""
    from PIL import Image
    red = Image.new("RGB", (200, 150), (220, 30, 30))
    blue = Image.new("RGB", (200, 150), (30, 30, 220))
    red.save(os.path.join(workdir, "blink.gif"), save_all=True, append_images=[blue],
             duration=300, loop=0)
    title = title_of("blink.gif", (200, 150), "gif", 1, 1)

    def body(s):
        s.wait_title(title)
        s.expect_screen(red, tolerance=8, what="the first frame")
        s.expect_screen(blue, tolerance=8, what="the second frame")
        s.key("space")
        s.wait_title(title + " (paused)")
        path = os.path.join(s.workdir, "paused.png")

        def shot():
            return list(screenshot(s.x.display, s.window, path).convert("RGB").getdata())
        # The frame drawn with the paused title can reach the screen a moment after
        # the title: the screen settles first, then must stay for three frames' time.
        deadline = time.monotonic() + STEP_LIMIT
        held, now = None, shot()
        while now != held:
            if time.monotonic() > deadline:
                raise Failure("the paused animation went on")
            held, now = now, shot()
        end = time.monotonic() + 0.9
        while time.monotonic() < end:
            time.sleep(0.15)
            if shot() != held:
                raise Failure("the paused animation went on")
        s.key("Escape")
        expect_exit(s.finish(), 0, "after Escape")
    run_session(executable, ["blink.gif"], workdir, body)


CASES = {
    "animation": case_animation,
    "window": case_window,
    "zoom": case_zoom,
    "upright": case_upright,
    "pictures": case_pictures,
    "scaled": case_scaled,
    "keys": case_keys,
    "failing": case_failing,
    "no_display": case_no_display,
}


def main(argv):
    if len(argv) != 4 or argv[1] not in CASES:
        sys.exit(__doc__)
    case, executable, workdir = argv[1:]
    workdir = os.path.join(workdir, f"viewer_files_{case}")
    os.makedirs(workdir, exist_ok=True)
    return run_case(case, lambda: CASES[case](os.path.abspath(executable), workdir))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
