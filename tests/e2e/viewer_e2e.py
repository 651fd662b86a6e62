#!/usr/bin/python3
"""The viewer as a user sees it: a real window on a private Xvfb display.

Usage: viewer_e2e.py CASE VIEWER PICTURE_PNG WORKDIR

Cases:
  key_press       the window shows the picture at (16, 16) on black with its
                  magenta corners left out; a key press ends the run with code 0
                  and nothing printed.
  close_button    the window's close button (WM_DELETE_WINDOW, as a window
                  manager sends it) ends the run with code 0.
  program_folder  a copy of the viewer started from another folder makes its own
                  folder the current directory; its title is its file name up to
                  the last '.'.
  no_display      with no display at all and standard input at its end (or one
                  byte on it) the run ends by itself with code 0, printing nothing.

Exit code 0: passed, 1: failed, 77: a needed tool is missing (skipped).

IMAGELIB_E2E_LAUNCHER, when set, is the command that runs the viewer (wine64 for
the Windows build). Wine's desktop keeps the display its first program had, so
each run then starts with the Wine prefix's server stopped (the tests run one at
a time: tests/e2e/viewer.cmake).
"""
import atexit
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
# The limits are set for a machine under heavy load (a sanitizer build beside many
# others): only a failing case waits one out, a passing one goes on as soon as
# what it waits for shows.
RUN_LIMIT = 90.0          # seconds a viewer run may take from start to exit
STEP_LIMIT = 30.0         # seconds for one thing to show: a window, a title, a screen
TOOL_LIMIT = 30.0         # seconds for one run of xdotool or import, or Xvfb's start
SCREEN_SIZE = (512, 288)
PICTURE_AT = 16
PICTURE_SIDE = 256
MAGENTA = (255, 0, 255)
BLACK = (0, 0, 0)
LAUNCHER = shlex.split(os.environ.get("IMAGELIB_E2E_LAUNCHER", ""))


class Failure(Exception):
    pass


def need(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        print("skipped: missing " + ", ".join(missing))
        sys.exit(SKIP)


_runtime_dir = None


def clean_environment():
    """The environment without any display or video driver choice. XDG_RUNTIME_DIR
    is an empty folder of the test's own: no session's Wayland socket can be
    reached, and the Wayland client library, which SDL may try, does not print
    its complaint about a missing one on the viewer's stderr."""
    global _runtime_dir
    if _runtime_dir is None:
        _runtime_dir = tempfile.mkdtemp(prefix="viewer_e2e_runtime_")
        atexit.register(shutil.rmtree, _runtime_dir, True)
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
        env.pop(name, None)
    env["XDG_RUNTIME_DIR"] = _runtime_dir
    return env


class Xvfb:
    """A private X server on a free display number."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + TOOL_LIMIT
        os.set_blocking(read_end, False)
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            try:
                chunk = os.read(read_end, 16)
            except BlockingIOError:
                time.sleep(0.05)
                continue
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip().isdigit():
            self.__exit__(None, None, None)
            raise Failure("Xvfb did not report a display")
        self.display = ":" + number.strip().decode()
        return self

    def __exit__(self, *exc):
        kill_group(self.process)
        return False


def kill_group(process):
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    process.wait()


class Viewer:
    """One run of the viewer; killed if still running when the block ends."""

    def __init__(self, executable, env, cwd, stdin=subprocess.DEVNULL, args=()):
        if LAUNCHER:
            subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL, timeout=30)
            subprocess.run(["wineserver", "-w"], stderr=subprocess.DEVNULL, timeout=30)
        self.started = time.monotonic()
        self.process = subprocess.Popen(
            LAUNCHER + [executable, *args], env=env, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, start_new_session=True)

    def remaining(self):
        return max(0.1, RUN_LIMIT - (time.monotonic() - self.started))

    def finish(self, input_bytes=None):
        """Waits for the end of the run: (exit code, stdout, stderr)."""
        try:
            out, err = self.process.communicate(input=input_bytes, timeout=self.remaining())
        except subprocess.TimeoutExpired:
            kill_group(self.process)
            raise Failure(f"the viewer did not end within {RUN_LIMIT:.0f} s")
        return self.process.returncode, out, err

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        kill_group(self.process)
        return False


def expect_clean_exit(viewer, what, input_bytes=None):
    code, out, err = viewer.finish(input_bytes)
    if code != 0:
        raise Failure(f"{what}: exit code {code}, stderr {err!r}")
    if out or err:
        raise Failure(f"{what}: printed stdout {out!r}, stderr {err!r}")


def find_window(display, title, viewer):
    """The id of the viewer's window, named exactly `title`, once it is mapped and
    stays the same: SDL may replace a freshly made window by another one (for its
    renderer), so the first window with the name can vanish again at once."""
    env = {**clean_environment(), "DISPLAY": display}
    seen, stable, ids = None, 0, []
    while stable < 3:
        if viewer.process.poll() is not None:
            out, err = viewer.process.communicate()
            raise Failure(f"the viewer ended ({viewer.process.returncode}) before its window "
                          f"showed; stdout {out!r}, stderr {err!r}")
        if viewer.remaining() <= 0.1:
            raise Failure(f"no window named {title!r} stayed on the screen (last seen: {ids})")
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                                env=env, capture_output=True, timeout=TOOL_LIMIT)
        ids = result.stdout.split()
        current = ids[0].decode() if len(ids) == 1 else None
        stable = stable + 1 if current is not None and current == seen else int(current is not None)
        seen = current
        time.sleep(0.1)
    return seen


def expected_screen(picture_png):
    """The screen the viewer should show, as a list of rows of (r, g, b): black,
    with the picture's pixels at (16, 16) except the magenta ones, which stay black
    (so (16, 16) itself is black, and no pixel anywhere is magenta)."""
    from PIL import Image
    picture = Image.open(picture_png).convert("RGBA")
    if picture.size != (PICTURE_SIDE, PICTURE_SIDE):
        raise Failure(f"picture is {picture.size}")
    width, height = SCREEN_SIZE
    rows = [[BLACK] * width for _ in range(height)]
    pixels = picture.load()
    for y in range(PICTURE_SIDE):
        for x in range(PICTURE_SIDE):
            rgb = pixels[x, y][:3]
            if rgb != MAGENTA:
                rows[PICTURE_AT + y][PICTURE_AT + x] = rgb
    return rows


def screenshot(display, window, path):
    from PIL import Image
    subprocess.run(["import", "-window", window, path], check=True, timeout=TOOL_LIMIT,
                   env={**clean_environment(), "DISPLAY": display},
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with Image.open(path) as shot:
        return shot.convert("RGB")


def screen_differences(shot, expected):
    """Descriptions of the first few pixels that differ, and their count."""
    if shot.size != SCREEN_SIZE:
        return 1, [f"window is {shot.size[0]} x {shot.size[1]}, expected 512 x 288"]
    pixels = shot.load()
    count, notes = 0, []
    for y, row in enumerate(expected):
        for x, want in enumerate(row):
            got = pixels[x, y]
            if got != want:
                count += 1
                if len(notes) < 5:
                    notes.append(f"({x}, {y}): {got}, expected {want}")
    return count, notes


def check_window_shows_picture(display, window, picture_png, workdir, viewer):
    """Polls screenshots until the window shows the expected screen."""
    expected = expected_screen(picture_png)
    path = os.path.join(workdir, f"viewer_e2e_window_{os.getpid()}.png")
    deadline = time.monotonic() + min(STEP_LIMIT, viewer.remaining())
    while True:
        shot = screenshot(display, window, path)
        count, notes = screen_differences(shot, expected)
        if count == 0:
            break
        if time.monotonic() > deadline:
            raise Failure(f"window differs in {count} pixels: " + "; ".join(notes))
        time.sleep(0.2)
    os.remove(path)


def send_key(display, window, key):
    """Presses and releases `key` in the window. A key that ends the run may close
    the window between its press and its release: the release then finds no window
    (BadWindow), which is no failure; the caller checks how the run ended."""
    result = subprocess.run(["xdotool", "key", "--window", window, key], timeout=TOOL_LIMIT,
                            env={**clean_environment(), "DISPLAY": display},
                            capture_output=True)
    if result.returncode != 0 and b"BadWindow" not in result.stderr:
        raise Failure(f"xdotool key {key} failed: {result.stderr.decode(errors='replace')}")


def press_key(display, window):
    send_key(display, window, "space")


def press_close_button(display, window):
    """Sends WM_DELETE_WINDOW the way a window manager does for the close button."""
    from Xlib import X, display as xdisplay
    from Xlib.protocol import event
    connection = xdisplay.Display(display)
    try:
        target = connection.create_resource_object("window", int(window))
        wm_protocols = connection.intern_atom("WM_PROTOCOLS")
        wm_delete = connection.intern_atom("WM_DELETE_WINDOW")
        if wm_delete not in (target.get_wm_protocols() or []):
            raise Failure("the window does not take WM_DELETE_WINDOW: no close button")
        message = event.ClientMessage(window=target, client_type=wm_protocols,
                                      data=(32, [wm_delete, X.CurrentTime, 0, 0, 0]))
        target.send_event(message, event_mask=X.NoEventMask)
        # A round trip: the server has handled the request before the connection
        # closes (a flush alone can lose it).
        connection.sync()
    finally:
        connection.close()


def show_then_end(executable, picture_png, workdir, end_wait, what):
    """Starts the viewer, checks its window, ends its wait with end_wait, and
    expects exit code 0 with nothing printed."""
    with Xvfb() as x, Viewer(executable, {**clean_environment(), "DISPLAY": x.display},
                              cwd=workdir) as viewer:
        window = find_window(x.display, "viewer", viewer)
        check_window_shows_picture(x.display, window, picture_png, workdir, viewer)
        if viewer.process.poll() is not None:
            raise Failure(f"the viewer ended before {what}")
        end_wait(x.display, window)
        expect_clean_exit(viewer, f"after {what}")


def case_key_press(executable, picture_png, workdir):
    need("Xvfb", "xdotool", "import")
    show_then_end(executable, picture_png, workdir, press_key, "a key press")


def case_close_button(executable, picture_png, workdir):
    need("Xvfb", "xdotool", "import")
    try:
        import Xlib  # noqa: F401  (python3-xlib)
    except ImportError:
        print("skipped: python3-xlib missing")
        sys.exit(SKIP)
    show_then_end(executable, picture_png, workdir, press_close_button, "the close button")


def case_program_folder(executable, picture_png, workdir):
    need("Xvfb", "xdotool", "import")
    with tempfile.TemporaryDirectory(dir=workdir) as scratch:
        folder = os.path.realpath(os.path.join(scratch, "installed"))
        start = os.path.join(scratch, "elsewhere")
        os.makedirs(folder)
        os.makedirs(start)
        copy = os.path.join(folder, "show.pictures")
        shutil.copy2(executable, copy)
        with Xvfb() as x, Viewer(copy, {**clean_environment(), "DISPLAY": x.display},
                                  cwd=start) as viewer:
            window = find_window(x.display, "show", viewer)
            check_window_shows_picture(x.display, window, picture_png, scratch, viewer)
            cwd = os.readlink(f"/proc/{viewer.process.pid}/cwd")
            if cwd != folder:
                raise Failure(f"current directory {cwd!r}, expected {folder!r}")
            press_key(x.display, window)
            expect_clean_exit(viewer, "after a key press")


def case_no_display(executable, picture_png, workdir):
    for stdin, what in ((None, "stdin at end of input"), (b"q", "one byte on stdin")):
        with Viewer(executable, clean_environment(), cwd=workdir,
                    stdin=subprocess.DEVNULL if stdin is None else subprocess.PIPE) as viewer:
            expect_clean_exit(viewer, f"no display, {what}", input_bytes=stdin)


CASES = {
    "key_press": case_key_press,
    "close_button": case_close_button,
    "program_folder": case_program_folder,
    "no_display": case_no_display,
}


def run_case(case, run):
    """Runs one case and says how it went: returns 0 when it passed, 1 when it failed."""
    try:
        run()
    except (Failure, subprocess.SubprocessError, OSError) as problem:
        print(f"{case}: FAILED: {problem}")
        return 1
    print(f"{case}: passed")
    return 0


def main(argv):
    if len(argv) != 5 or argv[1] not in CASES:
        sys.exit(__doc__)
    case, executable, picture_png, workdir = argv[1:]
    os.makedirs(workdir, exist_ok=True)
    return run_case(case, lambda: CASES[case](os.path.abspath(executable), picture_png, workdir))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
