#!/usr/bin/env python3
"""End-to-end runs of the installed imagelib command.
   tool_e2e.py <path of the installed imagelib> <scratch folder> <codecs>
   codecs: the build's codec libraries, comma-separated (FAST: PNG's and JPEG's own
   paths; WEBP, LCMS2, ...), for the cases that need one.
IMAGELIB_E2E_LAUNCHER, when set, is the command that runs the tool (qemu-user for a
cross-built one, with its arguments)."""
import io
import json
import os
import pty
import shlex
import shutil
import struct
import subprocess
import sys
import unittest
import zlib

from PIL import Image, ImageChops

TOOL = []  # the command line that runs the tool
SCRATCH = ""
CODECS = set()


def run(*args, stdin=None, stderr=subprocess.PIPE, stdout=subprocess.PIPE):
    return subprocess.run([*TOOL, *args], input=stdin, stdout=stdout, stderr=stderr,
                          cwd=SCRATCH, timeout=120)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def huge_png_header(width, height):
    """A PNG whose header claims width x height, with one row of data: readable by a
    header query, far beyond any decode."""
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) +
            png_chunk(b"IDAT", zlib.compress(b"\0" * (3 * width + 1))) + png_chunk(b"IEND", b""))


def colour_of(path):
    with Image.open(path) as picture:
        return picture.convert("RGB").getpixel((0, 0))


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
        self.assertEqual(run("-V").stdout.strip(), b"imagelib 1.0.0")
        for command in ("info", "convert", "formats", "base64"):
            for flag in ("--help", "-h"):
                with self.subTest(command=command, flag=flag):
                    result = run(command, flag)
                    self.assertEqual(result.returncode, 0)
                    self.assertIn(b"Usage: imagelib " + command.encode(), result.stdout)
        # Each is refused before any file is read: the files named do not exist.
        for args, why in [
                ((), b"no command"), (("frobnicate",), b"unknown command"), (("info",), b"FILE"),
                (("convert", "one"), b"IN and OUT"), (("info", "--bogus", "x"), b"'--bogus'"),
                (("convert", "--to", "png", "a.png"), b"IN and OUT"), (("base64",), b"encode"),
                (("base64", "sideways"), b"encode"),
                (("convert", "--to", "pcx", "--out", "d", "none.png"), b"--to pcx: not a format"),
                (("convert", "--to=xyz", "--out=d", "none.png"), b"not a format this build writes"),
                (("convert", "none.png", "o.png", "--quality", "0"), b"--quality takes 1 to 100"),
                (("convert", "none.png", "o.png", "--quality=abc"), b"--quality takes 1 to 100"),
                (("convert", "--to", "png", "--out", "d", "--jobs", "0", "x"),
                 b"--jobs takes 1 to 1024"),
                (("convert", "none.png", "o.png", "--force=yes"), b"--force takes no value"),
                (("convert", "none.png", "-"), b"needs --to"),
                (("convert", "none.png", "o.png", "--quality"), b"--quality needs a value")]:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(why, result.stderr)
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
                                   "channels": 4, "bytes": os.path.getsize(f"{SCRATCH}/half.png"),
                                   "orientation": 1, "profile": None, "depth": 8, "frames": 1})
        self.assertEqual(set(rows[1]), {"file", "error"})
        self.assertEqual(rows[2]["error"], "Unable to open file")
        self.assertEqual(run("info", "--decode", "grad.png").returncode, 0)
        Image.new("L", (5, 4)).save(f"{SCRATCH}/grey.png")
        self.assertIn(b"grey.png: png, 5 x 4, 1 channel, ", run("info", "grey.png").stdout)

    def test_info_orientation_profile_depth_frames(self):
        from PIL import ImageCms
        srgb = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB"))
        description = ImageCms.getProfileDescription(srgb).strip()
        exif = Image.Exif()
        exif[0x0112] = 6
        Image.new("RGB", (30, 20), (1, 2, 3)).save(f"{SCRATCH}/side.jpg", exif=exif,
                                                   icc_profile=srgb.tobytes())
        Image.new("I;16", (4, 3)).save(f"{SCRATCH}/deep.png")
        frames = [Image.new("RGB", (8, 8), (i * 60, 0, 0)) for i in range(3)]
        frames[0].save(f"{SCRATCH}/three.gif", save_all=True, append_images=frames[1:],
                       duration=100)
        frames[0].save(f"{SCRATCH}/two.png", save_all=True, append_images=frames[1:2],
                       duration=100)
        rows = [json.loads(line) for line in
                run("info", "--json", "side.jpg", "deep.png", "three.gif",
                    "two.png").stdout.splitlines()]
        self.assertEqual([(r["orientation"], r["profile"], r["depth"], r["frames"]) for r in rows],
                         [(6, description, 8, 1), (1, None, 16, 1), (1, None, 8, 3),
                          (1, None, 8, 2)])
        text = run("info", "side.jpg", "three.gif").stdout.decode()
        self.assertIn(f'side.jpg: jpeg, 30 x 20, 3 channels, 8 bits, ', text)
        self.assertIn(f', orientation 6, profile "{description}"', text)
        self.assertIn(", 3 frames", text)

    def test_convert_upright_fitted_and_damaged(self):
        from PIL import ImageOps
        exif = Image.Exif()
        exif[0x0112] = 6
        picture = Image.linear_gradient("L").resize((60, 40)).convert("RGB")
        picture.save(f"{SCRATCH}/phone.jpg", exif=exif, quality=95)
        self.assertEqual(run("convert", "phone.jpg", "upright.png").returncode, 0)
        with Image.open(f"{SCRATCH}/phone.jpg") as jpeg:
            upright = ImageOps.exif_transpose(jpeg).convert("RGB")
        with Image.open(f"{SCRATCH}/upright.png") as png:
            self.assertEqual(png.size, (40, 60))
            self.assertLessEqual(max(hi for _, hi in ImageChops.difference(
                png.convert("RGB"), upright).getextrema()), 8)
        self.assertEqual(run("convert", "phone.jpg", "as_stored.png",
                             "--keep-orientation").returncode, 0)
        self.assertEqual(Image.open(f"{SCRATCH}/as_stored.png").size, (60, 40))

        # --fit: the upright picture into the box, its shape kept, single and batch.
        self.assertEqual(run("convert", "phone.jpg", "fitted.png", "--fit=20x20").returncode, 0)
        self.assertEqual(Image.open(f"{SCRATCH}/fitted.png").size, (13, 20))
        result = run("convert", "--to", "png", "--out", "fit_batch", "--fit", "32x32", "grad.png")
        self.assertEqual(result.returncode, 0, result.stderr)
        with Image.open(f"{SCRATCH}/fit_batch/grad.png") as fitted:
            reference = Image.open(f"{SCRATCH}/grad.png").convert("RGB").resize((32, 24), Image.BOX)
            self.assertEqual(fitted.size, (32, 24))
            self.assertLessEqual(max(hi for _, hi in ImageChops.difference(
                fitted.convert("RGB"), reference).getextrema()), 3)
        self.assertEqual(run("convert", "grad.png", "x.png", "--fit", "20").returncode, 2)
        # A JPEG cut in half: converted as far as it decodes, with a warning and code 1.
        buffer = io.BytesIO()
        Image.effect_noise((300, 200), 60).convert("RGB").save(buffer, "JPEG", quality=90)
        data = buffer.getvalue()
        with open(f"{SCRATCH}/cut.jpg", "wb") as cut:
            cut.write(data[:len(data) // 2])
        result = run("convert", "cut.jpg", "cut.png")
        self.assertEqual(result.returncode, 1)
        if "FAST" in CODECS:  # stb's JPEG reader refuses the whole file
            self.assertIn(b"imagelib: cut.jpg: damaged (", result.stderr)
            self.assertTrue(os.path.exists(f"{SCRATCH}/cut.png"))
        else:
            self.assertIn(b"imagelib: cut.jpg: ", result.stderr)
        decoded = run("info", "--decode", "cut.jpg")
        self.assertEqual(decoded.returncode, 1)
        self.assertIn(b"cut.jpg", decoded.stderr)
        self.assertEqual(run("info", "cut.jpg").returncode, 0, "the header is whole")

    def test_convert_carries_exif_over(self):
        exif = Image.Exif()
        exif[0x0112] = 6
        exif[0x010F] = "Camera maker"
        Image.new("RGBA", (30, 20), (9, 99, 199, 255)).convert("RGB").save(
            f"{SCRATCH}/tagged.jpg", exif=exif)
        Image.new("RGBA", (30, 20), (9, 99, 199, 100)).save(f"{SCRATCH}/tagged.png", exif=exif)
        writers = {"jpg": "FAST", "png": None, "webp": "WEBP"}  # the codec each needs
        cases = [("tagged.jpg", "exif.jpg", (), 1), ("tagged.jpg", "exif.png", (), 1),
                 ("tagged.jpg", "exif.webp", (), 1), ("tagged.png", "exif_alpha.webp", (), 1),
                 ("tagged.jpg", "kept.jpg", ("--keep-orientation",), 6)]
        for source, out, args, orientation in cases:
            if writers[out.rsplit(".", 1)[1]] not in CODECS | {None}:
                continue
            with self.subTest(out=out):
                result = run("convert", source, out, *args)
                self.assertEqual(result.returncode, 0, result.stderr)
                with Image.open(f"{SCRATCH}/{out}") as converted:
                    converted.load()
                    self.assertEqual(converted.getexif().get(0x010F), "Camera maker")
                    self.assertEqual(converted.getexif().get(0x0112), orientation)
                    self.assertEqual(converted.size, (20, 30) if orientation == 1 else (30, 20))
                    if out == "exif_alpha.webp":
                        self.assertEqual(converted.mode, "RGBA")
        self.check_exif_in_avif_and_jxl()
        if shutil.which("pngcheck"):
            self.assertEqual(subprocess.run(["pngcheck", f"{SCRATCH}/exif.png"],
                                            capture_output=True).returncode, 0)
        if shutil.which("webpinfo") and "WEBP" in CODECS:
            for name in ("exif.webp", "exif_alpha.webp"):
                check = subprocess.run(["webpinfo", f"{SCRATCH}/{name}"], capture_output=True)
                self.assertEqual(check.returncode, 0, check.stdout)

    def check_exif_in_avif_and_jxl(self):
        """Their encoders write the block: an AVIF Exif item, a JPEG XL "Exif" box."""
        if not shutil.which("exiftool"):
            return
        cases = [("AVIF", "exif.avif", (), 1), ("AVIF", "kept.avif", ("--keep-orientation",), 6),
                 ("JXL", "exif.jxl", (), 1), ("JXL", "kept.jxl", ("--keep-orientation",), 6)]
        for codec, out, args, orientation in cases:
            if codec not in CODECS:
                continue
            with self.subTest(out=out):
                result = run("convert", "tagged.jpg", out, *args)
                self.assertEqual(result.returncode, 0, result.stderr)
                read = subprocess.run(["exiftool", "-j", "-n", "-Make", "-Orientation",
                                       f"{SCRATCH}/{out}"], capture_output=True, check=True)
                tags = json.loads(read.stdout)[0]
                self.assertEqual(tags.get("Make"), "Camera maker")
                self.assertEqual(tags.get("Orientation"), orientation)
                decoded = run("info", "--decode", "--json", out)
                self.assertEqual(decoded.returncode, 0, decoded.stderr)
                facts = json.loads(decoded.stdout)
                size = (20, 30) if orientation == 1 else (30, 20)
                self.assertEqual((facts["width"], facts["height"]), size)
        if "AVIF" in CODECS:  # one worker, a file with EXIF and then one without
            Image.new("RGB", (8, 8)).save(f"{SCRATCH}/bare.png")
            result = run("convert", "--jobs", "1", "--to", "avif", "--out", "exif_batch",
                         "tagged.jpg", "bare.png")
            self.assertEqual(result.returncode, 0, result.stderr)
            for name, make in (("tagged.avif", "Camera maker"), ("bare.avif", None)):
                read = subprocess.run(["exiftool", "-j", "-Make", f"{SCRATCH}/exif_batch/{name}"],
                                      capture_output=True, check=True)
                self.assertEqual(json.loads(read.stdout)[0].get("Make"), make, name)

    def test_convert_to_srgb_unless_kept(self):
        from PIL import ImageCms
        srgb = ImageCms.createProfile("sRGB")
        adobe = ImageCms.getOpenProfile("/usr/share/color/icc/colord/AdobeRGB1998.icc")
        vivid = Image.effect_noise((40, 30), 90).convert("RGB")
        stored = ImageCms.profileToProfile(vivid, srgb, adobe, outputMode="RGB")
        stored.save(f"{SCRATCH}/wide.png", icc_profile=adobe.tobytes())
        expected = ImageCms.profileToProfile(stored, adobe, srgb, outputMode="RGB")
        for out, args, reference, tolerance in [("srgb.png", (), expected, 3),
                                                ("kept.png", ("--keep-colours",), stored, 0)]:
            if out == "srgb.png" and "LCMS2" not in CODECS:
                continue  # no colour conversion in this build
            with self.subTest(out=out):
                self.assertEqual(run("convert", "wide.png", out, *args).returncode, 0)
                with Image.open(f"{SCRATCH}/{out}") as converted:
                    worst = max(hi for _, hi in ImageChops.difference(
                        converted.convert("RGB"), reference).getextrema())
                    self.assertLessEqual(worst, tolerance)

    def test_info_reads_headers_whatever_the_size(self):
        with open(f"{SCRATCH}/huge.png", "wb") as huge:
            huge.write(huge_png_header(20000, 20000))
        result = run("info", "huge.png")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"huge.png: png, 20000 x 20000, 3 channels", result.stdout)
        decoded = run("info", "--decode", "huge.png")
        self.assertEqual(decoded.returncode, 1)
        self.assertIn(b"huge.png", decoded.stderr)

    def test_info_names_and_errors(self):
        shutil.copy(f"{SCRATCH}/half.png", f"{SCRATCH}/-dash.png")
        self.assertIn(b"-dash.png: png, 20 x 10", run("info", "--", "-dash.png").stdout)
        os.makedirs(f"{SCRATCH}/folder", exist_ok=True)
        result = run("info", "folder")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"imagelib: folder: is a folder", result.stderr)
        # A name in another encoding than UTF-8: its bytes escaped, every line valid JSON.
        raw = os.fsencode(SCRATCH) + b"/caf\xe9\xff.png"
        shutil.copy(f"{SCRATCH}/half.png", raw)
        result = run("info", "--json", b"caf\xe9\xff.png", "half.png", "folder")
        rows = [json.loads(line) for line in result.stdout.decode("ascii").splitlines()]
        self.assertEqual(rows[0]["file"].encode("utf-8", "surrogateescape"), b"caf\xe9\xff.png")
        self.assertEqual(rows[0]["width"], 20)
        self.assertEqual(rows[1]["file"], "half.png")
        self.assertEqual(rows[2], {"file": "folder", "error": "is a folder"})
        os.remove(raw)

    def test_edges_of_info_and_convert(self):
        # A missing file alone still fails the run.
        result = run("info", "--json", "missing.png")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(json.loads(result.stdout)["error"], "Unable to open file")
        # A name with a backslash and a quote is escaped into valid JSON.
        odd = 'back\\slash "quoted".png'
        shutil.copy(f"{SCRATCH}/half.png", f"{SCRATCH}/{odd}")
        row = json.loads(run("info", "--json", odd).stdout)
        self.assertEqual((row["file"], row["width"]), (odd, 20))
        # Grey with alpha converts with its alpha.
        Image.new("LA", (4, 3), (100, 50)).save(f"{SCRATCH}/grey_alpha.png")
        self.assertEqual(run("convert", "grey_alpha.png", "grey_alpha.tga").returncode, 0)
        with Image.open(f"{SCRATCH}/grey_alpha.tga") as tga:
            self.assertEqual(tga.convert("RGBA").getpixel((1, 1)), (100, 100, 100, 50))
        # A dangling symlink names a file that would be made: refused without --force,
        # written through with it.
        os.symlink("made_through.tga", f"{SCRATCH}/dangling.tga")
        result = run("convert", "half.png", "dangling.tga")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"exists", result.stderr)
        self.assertFalse(os.path.exists(f"{SCRATCH}/made_through.tga"))
        self.assertEqual(run("convert", "half.png", "dangling.tga", "--force").returncode, 0)
        self.assertTrue(os.path.islink(f"{SCRATCH}/dangling.tga"))
        self.assertTrue(os.path.isfile(f"{SCRATCH}/made_through.tga"))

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

    def test_batch_never_loses_an_output(self):
        # Many inputs of one name, on all cores, again and again: the first keeps the
        # output and each later one is refused by name; with --force the last wins.
        count = 3 * (os.cpu_count() or 4)
        inputs = []
        for i in range(count):
            os.makedirs(f"{SCRATCH}/same/{i:02}", exist_ok=True)
            Image.new("RGB", (8, 8), (i * 5, 100, 200)).save(f"{SCRATCH}/same/{i:02}/photo.png")
            inputs.append(f"same/{i:02}/photo.png")
        for round in range(4):
            out = f"race{round}"
            result = run("convert", "--to", "png", "--out", out, *inputs)
            self.assertEqual(result.returncode, 1)
            self.assertIn(f"converted 1 of {count} files to png, {count - 1} failed".encode(),
                          result.stdout)
            self.assertEqual(os.listdir(f"{SCRATCH}/{out}"), ["photo.png"])
            self.assertEqual(colour_of(f"{SCRATCH}/{out}/photo.png"), (0, 100, 200))
            for later in inputs[1:]:
                self.assertIn(f"imagelib: {later}: would write {out}/photo.png".encode(),
                              result.stderr)
            forced = run("convert", "--to", "png", "--out", out, "--force", *inputs)
            self.assertEqual(forced.returncode, 0, forced.stderr)
            self.assertIn(f"converted 1 of {count} files to png, {count - 1} left out".encode(),
                          forced.stdout)
            self.assertEqual(colour_of(f"{SCRATCH}/{out}/photo.png"), ((count - 1) * 5, 100, 200))

    def test_runs_at_once_never_overwrite_each_other(self):
        for i in range(8):
            Image.new("RGB", (300, 200), (i * 30, 0, 0)).save(f"{SCRATCH}/run{i}.png")
        for round in range(5):
            target = f"{SCRATCH}/shared{round}.bmp"
            runs = [subprocess.Popen([*TOOL, "convert", f"run{i}.png", target], cwd=SCRATCH,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    for i in range(8)]
            outcomes = [(p.wait(timeout=60), p.stderr.read()) for p in runs]
            winners = [i for i, (code, _) in enumerate(outcomes) if code == 0]
            self.assertEqual(len(winners), 1, outcomes)
            self.assertEqual(colour_of(target), (winners[0] * 30, 0, 0))
            for code, error in outcomes:
                if code != 0:
                    self.assertIn(b"exists (--force replaces it)", error)

    def test_standard_input_and_output(self):
        with open(f"{SCRATCH}/red.jpg", "rb") as jpeg:
            picture = jpeg.read()
        for to in ("png", ".PNG", "PNG"):
            with self.subTest(to=to):
                result = run("convert", "-", "-", "--to", to, stdin=picture)
                self.assertEqual(result.returncode, 0, result.stderr)
                with Image.open(io.BytesIO(result.stdout)) as png:
                    self.assertEqual((png.format, png.size), ("PNG", (33, 17)))
        self.assertIn(b"-: jpeg, 33 x 17", run("info", "-", stdin=picture).stdout)
        self.assertEqual(run("convert", "-", "from_stdin.tga", stdin=picture).returncode, 0)
        self.assertEqual(Image.open(f"{SCRATCH}/from_stdin.tga").size, (33, 17))
        result = run("convert", "-", "x.png", stdin=b"nothing")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"imagelib: standard input: ", result.stderr)
        self.assertFalse(os.path.exists(f"{SCRATCH}/x.png"))

    def test_writes_that_fail_say_so(self):
        with open("/dev/full", "wb") as full:
            for args in [("convert", "grad.png", "-", "--to", "png"), ("info", "grad.png"),
                         ("base64", "encode", "grad.png")]:
                with self.subTest(args=args):
                    result = run(*args, stdout=full)
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr.count(b"imagelib: cannot write standard "
                                                         b"output: no space left on device"), 1)
        # The reading end closed before the tool starts: a picture smaller than the
        # pipe's buffer would otherwise be written whole before the close.
        reading, writing = os.pipe()
        os.close(reading)
        closed = subprocess.Popen([*TOOL, "convert", "grad.png", "-", "--to", "bmp"], cwd=SCRATCH,
                                  stdout=writing, stderr=subprocess.PIPE)
        os.close(writing)
        self.assertEqual(closed.wait(timeout=60), 1)
        self.assertIn(b"cannot write standard output: broken pipe", closed.stderr.read())
        result = run("convert", "grad.png", "grad.png/out.png")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"imagelib: cannot write grad.png/out.png: not a directory", result.stderr)
        os.makedirs(f"{SCRATCH}/locked", exist_ok=True)
        os.chmod(f"{SCRATCH}/locked", 0o555)
        if os.geteuid() != 0:  # root writes anywhere
            result = run("convert", "grad.png", "locked/out.png")
            self.assertIn(b"imagelib: cannot write locked/out.png: permission denied",
                          result.stderr)
        result = run("convert", "folder", "out.png")
        self.assertIn(b"imagelib: folder: is a folder", result.stderr)

    def test_recursive_batch_keeps_folders(self):
        for name in ["tree/a.png", "tree/sub/b.jpg", "tree/sub/deeper/c.tga",
                     "tree/.hidden/d.png"]:
            os.makedirs(os.path.dirname(f"{SCRATCH}/{name}"), exist_ok=True)
            Image.new("RGB", (6, 5), (1, 2, 3)).save(f"{SCRATCH}/{name}")
        with open(f"{SCRATCH}/tree/notes.txt", "w") as notes:
            notes.write("not a picture")
        flat = run("convert", "--to", "bmp", "--out", "flat", "tree")
        self.assertEqual(flat.returncode, 1)
        self.assertIn(b"tree: is a folder (--recursive", flat.stderr)
        result = run("convert", "--to", "bmp", "--out", "deep", "--recursive", "tree")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"converted 3 of 3 files to bmp", result.stdout)
        found = sorted(os.path.relpath(os.path.join(folder, file), f"{SCRATCH}/deep")
                       for folder, _, files in os.walk(f"{SCRATCH}/deep") for file in files)
        self.assertEqual(found, ["a.bmp", "sub/b.bmp", "sub/deeper/c.bmp"])

    def test_formats_lists_what_convert_writes(self):
        table = run("formats")
        self.assertEqual(table.returncode, 0)
        self.assertRegex(table.stdout.decode(), r"(?m)^png +yes +yes +\.png$")
        rows = [json.loads(line) for line in run("formats", "--json").stdout.splitlines()]
        names = [row["format"] for row in rows]
        self.assertEqual(len(names), len(set(names)))
        self.assertTrue({"png", "jpeg", "bmp", "tga", "gif"} <= set(names))
        for row in rows:
            for extension in row["extensions"]:
                with self.subTest(extension=extension):
                    self.assertTrue(row["writes"])
                    out = f"each{extension}"
                    self.assertEqual(run("convert", "grad.png", out, "--force").returncode, 0)
                    self.assertIn(f"{out}: {row['format']}, 64 x 48".encode(),
                                  run("info", out).stdout)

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
        self.assertEqual(run("base64", "encode", "-", stdin=original).stdout, text)
        bad = run("base64", "decode", stdin=b"no base64 here!")
        self.assertEqual(bad.returncode, 1)
        self.assertIn(b"not Base64", bad.stderr)


if __name__ == "__main__":
    TOOL = shlex.split(os.environ.get("IMAGELIB_E2E_LAUNCHER", "")) + [sys.argv[1]]
    SCRATCH = sys.argv[2]
    CODECS = set(filter(None, sys.argv[3].split(","))) if len(sys.argv) > 3 else set()
    unittest.main(argv=sys.argv[:1], verbosity=2)
