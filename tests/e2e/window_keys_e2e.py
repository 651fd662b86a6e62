#!/usr/bin/python3
"""Keys typed into a real window on a private Xvfb display, as WaitKey returns them.

Usage: window_keys_e2e.py PROBE WORKDIR

"hello", shift+a, Escape, Return, F1, keypad + (which also yields text) and
ctrl+a (which yields none) are typed within a few milliseconds, before the probe
(window_keys_probe.cpp) calls WaitKey: each call must return the next of them, in
order, as the character it yields ('A' for shift+a) or the key's code; after the
last one a wait times out, WaitKey(0) returns at once and WaitKey(100) after
about 100 ms.

Exit code 0: passed, 1: failed, 77: a needed tool is missing (skipped).
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from viewer_e2e import (Failure, Viewer, Xvfb, clean_environment, find_window, need,  # noqa: E402
                        TOOL_LIMIT)

SDLK_F1 = 0x4000003A
SDLK_KP_PLUS = 0x40000057
EXPECTED = [ord(c) for c in "hello"] + [ord("A"), 27, 13, SDLK_F1, SDLK_KP_PLUS, ord("a")]
NO_KEY_LIMIT_MS = 500       # WaitKey(0) only looks (the unit tests bound it closely)
BRIEF_WAIT_MS = (100, 1500)  # WaitKey(100): at least its timeout, far from for ever


def type_keys(display, window):
    env = {**clean_environment(), "DISPLAY": display}
    for command in (["type", "--delay", "1", "helloA"],
                    ["key", "--delay", "1", "Escape", "Return", "F1", "KP_Add", "ctrl+a"]):
        subprocess.run(["xdotool", command[0], "--window", window, *command[1:]], check=True,
                       timeout=TOOL_LIMIT, env=env)


def check(probe, workdir):
    need("Xvfb", "xdotool")
    with Xvfb() as x, Viewer(probe, {**clean_environment(), "DISPLAY": x.display}, cwd=workdir,
                              stdin=subprocess.PIPE) as run:
        window = find_window(x.display, os.path.basename(probe), run)
        type_keys(x.display, window)
        time.sleep(0.3)  # the window's thread takes the events in meanwhile
        code, out, err = run.finish(b"\n")
    if code != 0:
        raise Failure(f"exit code {code}, stderr {err!r}")
    lines = out.decode().splitlines()
    if not lines or not lines[-1].startswith("waits "):
        raise Failure(f"unexpected output {out!r}")
    keys = [int(line) for line in lines[:-1]]
    if keys != EXPECTED:
        raise Failure(f"keys {keys}, expected {EXPECTED}")
    none, brief = (int(ms) for ms in lines[-1].split()[1:])
    if none > NO_KEY_LIMIT_MS:
        raise Failure(f"WaitKey(0) took {none} ms")
    if not BRIEF_WAIT_MS[0] <= brief <= BRIEF_WAIT_MS[1]:
        raise Failure(f"WaitKey(100) took {brief} ms")


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    probe, workdir = os.path.abspath(argv[1]), argv[2]
    os.makedirs(workdir, exist_ok=True)
    try:
        check(probe, workdir)
    except (Failure, subprocess.SubprocessError, OSError, ValueError) as problem:
        print(f"window keys: FAILED: {problem}")
        return 1
    print("window keys: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
