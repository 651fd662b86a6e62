#!/usr/bin/env python3
"""End-to-end runs of the installed imagelib command.
   tool_e2e.py <path of the installed imagelib> <scratch folder>
IMAGELIB_E2E_LAUNCHER, when set, is the command that runs the tool (qemu-user for a
cross-built one, with its arguments)."""
import json
import os
import pty
import shlex
import shutil
import subprocess
import sys
import unittest

from PIL import Image

TOOL = []  # the command line that runs the tool
SCRATCH = ""


def run(*args, stdin=None, stderr=subprocess.PIPE):
    return subprocess.run([*TOOL, *args], input=stdin, stdout=subprocess.PIPE, stderr=stderr,
                          cwd=SCRATCH, timeout=120)


class ToolTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(SCRATCH, ignore_errors=True)
        os.makedirs(SCRATCH)
        Image.linear_gradient("L").resize((64, 48)).convert("RGB").save(f"{SCRATCH}/grad.png")
        Image.new("RGBA", (20, 10), (10, 200, 30, 128)).save(f"{SCRATCH}/half.png")
        Image.new("RGB", (33, 17), (250, 20, 30)).save(f"{SCRATCH}/red.jpg", quality=95)
        with open(f"{SCRATCH}/broken.png", "wb") as broken:
            broken.write(b"\x89PNG\r\n\x1a\n not really")

    def test_help_version_and_usage_errors(self):
        self.assertEqual(run("--help").returncode, 0)
        self.assertIn(b"convert", run("--help").stdout)
        self.assertEqual(run("--version").stdout.strip(), b"imagelib 1.0.0")
        for args in [(), ("frobnicate",), ("info",), ("convert", "one"), ("info", "--bogus", "x"),
                     ("convert", "--to", "png", "a.png"), ("base64",), ("base64", "sideways")]:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(b"imagelib --help", result.stderr)

    def test_info_lines_and_json(self):
        result = run("info", "grad.png", "red.jpg", "broken.png")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"grad.png: png, 64 x 48, 3 channels", result.stdout)
        self.assertIn(b"red.jpg: jpeg, 33 x 17, 3 channels", result.stdout)
        self.assertIn(b"broken.png", result.stderr)
        result = run("info", "--json", "half.png", "broken.png", "missing.png")
        rows = [json.loads(line) for line in result.stdout.splitlines()]
        self.assertEqual(rows[0], {"file": "half.png", "format": "png", "width": 20, "height": 10,
                                   "channels": 4, "bytes": os.path.getsize(f"{SCRATCH}/half.png")})
        self.assertEqual(set(rows[1]), {"file", "error"})
        self.assertEqual(rows[2]["error"], "Unable to open file")
        self.assertEqual(run("info", "--decode", "grad.png").returncode, 0)

    def test_convert_one_file_keeps_existing_files_unless_forced(self):
        # TGA: every build writes it (WebP, QOI and the others need the codec libraries).
        self.assertEqual(run("convert", "half.png", "half.tga", "--quality", "100").returncode, 0)
        with Image.open(f"{SCRATCH}/half.tga") as tga:
            self.assertEqual((tga.size, tga.mode), ((20, 10), "RGBA"))
            self.assertEqual(tga.getpixel((3, 3)), (10, 200, 30, 128))
        before = os.path.getmtime(f"{SCRATCH}/half.tga")
        result = run("convert", "grad.png", "half.tga")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"exists", result.stderr)
        self.assertEqual(os.path.getmtime(f"{SCRATCH}/half.tga"), before)
        self.assertEqual(run("convert", "grad.png", "half.tga", "--force").returncode, 0)
        result = run("convert", "broken.png", "out.png")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"broken.png", result.stderr)
        self.assertFalse(os.path.exists(f"{SCRATCH}/out.png"))

    def test_convert_many_files_with_summary(self):
        for i in range(6):
            shutil.copy(f"{SCRATCH}/grad.png", f"{SCRATCH}/copy{i}.png")
        files = [f"copy{i}.png" for i in range(6)] + ["broken.png"]
        result = run("convert", "--to", "bmp", "--out", "many", *files)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"converted 6 of 7 files to bmp, 1 failed", result.stdout)
        self.assertNotIn(b"\r", result.stderr)  # no progress bar off a terminal
        for i in range(6):
            with Image.open(f"{SCRATCH}/many/copy{i}.bmp") as bmp:
                self.assertEqual(bmp.size, (64, 48))

    def test_progress_bar_on_a_terminal(self):
        leader, follower = pty.openpty()
        result = subprocess.run([*TOOL, "convert", "--to", "png", "--out", "tty", "grad.png",
                                 "red.jpg"], stdout=subprocess.PIPE, stderr=follower, cwd=SCRATCH,
                                timeout=60)
        os.close(follower)
        shown = b""
        while True:  # all the bar's updates; reading past the end raises EIO
            try:
                chunk = os.read(leader, 65536)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        os.close(leader)
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"2/2", shown)
        self.assertIn(b"#", shown)

    def test_base64_round_trip(self):
        with open(f"{SCRATCH}/grad.png", "rb") as picture:
            original = picture.read()
        text = run("base64", "encode", "grad.png").stdout
        self.assertEqual(run("base64", "decode", stdin=text).stdout, original)
        self.assertEqual(run("base64", "encode", stdin=original).stdout, text)
        bad = run("base64", "decode", stdin=b"no base64 here!")
        self.assertEqual(bad.returncode, 1)
        self.assertIn(b"not Base64", bad.stderr)


if __name__ == "__main__":
    TOOL = shlex.split(os.environ.get("IMAGELIB_E2E_LAUNCHER", "")) + [sys.argv[1]]
    SCRATCH = sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
