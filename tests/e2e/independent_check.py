#!/usr/bin/env python3
"""Decodes the files the savers' tests kept (tests/support/independent_check.h)
with independent decoders and compares them with what each test expected:
    independent_check.py <folder>
Each kept FILE comes with FILE.expect (key value lines) and FILE.pixels (the
expected bytes). Decoder "pillow" reads the file in its own mode; "rgba" converts
it to RGBA, through avifdec, djxl or qoiconv to PNG first for the formats Pillow
does not read. pngcheck checks the PNG files that ask for it. Exit code 0 when
every file is as expected, 1 otherwise (or when no file was kept)."""
import glob
import math
import os
import subprocess
import sys
import tempfile

from PIL import Image

TOOLS = {
    ".avif": lambda src, dst: ["avifdec", src, dst],
    ".jxl": lambda src, dst: ["djxl", src, dst],
    ".qoi": lambda src, dst: ["qoiconv", src, dst],
}


def read_expectation(path):
    expectation = {}
    with open(path + ".expect") as lines:
        for line in lines:
            key, _, value = line.rstrip("\n").partition(" ")
            expectation[key] = value
    with open(path + ".pixels", "rb") as pixels:
        expectation["bytes"] = pixels.read()
    return expectation


def decode(path, decoder):
    """(format, mode, width, height, has alpha, bytes) as the decoder gives them."""
    with tempfile.TemporaryDirectory() as folder:
        tool = TOOLS.get(os.path.splitext(path)[1].lower()) if decoder == "rgba" else None
        if tool:
            png = os.path.join(folder, "decoded.png")
            subprocess.run(tool(path, png), check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            path = png
        with Image.open(path) as picture:
            picture.load()
            alpha = "A" in picture.getbands() or "transparency" in picture.info
            if decoder == "rgba":
                rgba = picture.convert("RGBA")
                return picture.format, "RGBA", rgba.width, rgba.height, alpha, rgba.tobytes()
            return (picture.format, picture.mode, picture.width, picture.height, alpha,
                    picture.tobytes())


def psnr(got, expected):
    squared = sum((a - b) ** 2 for a, b in zip(got, expected))
    if squared == 0:
        return math.inf
    return 10 * math.log10(255.0 * 255.0 / (squared / len(expected)))


def problems_of(path, expected):
    try:
        form, mode, width, height, alpha, pixels = decode(path, expected["decoder"])
    except (OSError, subprocess.CalledProcessError) as error:
        return [f"not decoded: {error}"]
    problems = []
    for key, got in (("format", form), ("mode", mode)):
        if expected[key] and expected[key] != got:
            problems.append(f"{key} {got}, expected {expected[key]}")
    for key, got in (("width", width), ("height", height), ("alpha", int(alpha))):
        if int(expected[key]) >= 0 and int(expected[key]) != got:
            problems.append(f"{key} {got}, expected {expected[key]}")
    if expected["pixels"] == "1" and not problems:
        least = float(expected["minimum_psnr"])
        if len(pixels) != len(expected["bytes"]):
            problems.append(f"{len(pixels)} pixel bytes, expected {len(expected['bytes'])}")
        elif least < 0 and pixels != expected["bytes"]:
            problems.append("other pixels than the ones saved")
        elif least >= 0 and psnr(pixels, expected["bytes"]) < least:
            problems.append(f"PSNR {psnr(pixels, expected['bytes']):.1f} dB, below {least}")
    if expected["pngcheck"] == "1":
        check = subprocess.run(["pngcheck", "-q", path], capture_output=True, text=True)
        if check.returncode != 0:
            problems.append("pngcheck refuses it: " + check.stdout.strip())
    return problems


def main() -> int:
    kept = sorted(path[:-len(".expect")]
                  for path in glob.glob(os.path.join(sys.argv[1], "*.expect")))
    if not kept:
        print(f"independent_check: no kept file in {sys.argv[1]}")
        return 1
    failed = 0
    for path in kept:
        problems = problems_of(path, read_expectation(path))
        for problem in problems:
            print(f"{os.path.basename(path)}: {problem}")
        failed += bool(problems)
    tests = {os.path.basename(path).rsplit(".", 2)[0] for path in kept}
    print(f"independent_check: {len(kept) - failed} of {len(kept)} files from {len(tests)} "
          "tests decode as saved")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
