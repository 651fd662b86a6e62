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
    ".cur": lambda src, dst: ["convert", src, dst],  # ImageMagick's cursor reader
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


def cleared(rgba):
    """RGBA bytes with every fully transparent pixel as 0, 0, 0, 0."""
    out = bytearray(rgba)
    for at in range(3, len(out), 4):
        if out[at] == 0:
            out[at - 3:at] = b"\0\0\0"
    return bytes(out)


def pillow_frame_problems(animation, expected, delays, loops):
    """Pillow's frames; its WebP durations are each the frame before's, so WebP's
    are webpmux's (below)."""
    problems = []
    count = getattr(animation, "n_frames", 1)
    if count != len(delays):
        return [f"{count} frames, expected {len(delays)}"]
    if loops >= 0 and animation.info.get("loop", 1) != loops:
        problems.append(f"loop {animation.info.get('loop')}, expected {loops}")
    size = animation.width * animation.height * 4
    least = float(expected["minimum_psnr"])
    for index in range(count):
        animation.seek(index)
        if animation.format != "WEBP" and int(animation.info.get("duration", 0)) != delays[index]:
            problems.append(f"frame {index}: {animation.info.get('duration')} ms, "
                            f"expected {delays[index]}")
        got = cleared(animation.convert("RGBA").tobytes())
        want = expected["bytes"][index * size:(index + 1) * size]
        if len(want) != size or (least < 0 and got != want) or \
                (least >= 0 and psnr(got, want) < least):
            problems.append(f"frame {index}: other pixels than the ones saved")
    return problems


def frame_problems(path, expected):
    """An animation's frames, delays and loop count, as Pillow and the formats' own
    tools see them."""
    delays = [int(d) for d in expected.get("delays", "").split()]
    loops = int(expected.get("loops", "-1"))
    problems = []
    if os.path.splitext(path)[1].lower() != ".avif":  # Pillow reads no AVIF: avifdec below
        with Image.open(path) as animation:
            problems += pillow_frame_problems(animation, expected, delays, loops)
    tools = {".webp": (["webpmux", "-info", path], [f"Number of frames: {len(delays)}"] +
                       ([f"Loop Count : {loops}"] if loops >= 0 else [])),
             ".avif": (["avifdec", "--info", path], ["Image Sequence", f"{len(delays)} frame"])}
    tool = tools.get(os.path.splitext(path)[1].lower())
    if tool:
        output = subprocess.run(tool[0], capture_output=True, text=True).stdout
        problems += [f"{tool[0][0]} does not say '{line}'" for line in tool[1] if line not in output]
        if tool[0][0] == "webpmux":  # each frame's row: number, sizes, offsets, duration, ...
            durations = [int(line.split()[6]) for line in output.splitlines()
                         if line.strip()[:1].isdigit() and ":" in line.split()[0]]
            if durations != delays:
                problems.append(f"webpmux durations {durations}, expected {delays}")
    return problems


def problems_of(path, expected):
    if expected["decoder"] == "frames":
        try:
            return frame_problems(path, expected)
        except (OSError, EOFError, subprocess.CalledProcessError) as error:
            return [f"not decoded: {error}"]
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
