"""PNG pictures and frame ranges end to end: the built quarlen program in a
scratch folder, with Pillow as the independent PNG reader and writer, and GNU
parallel spreading a frame sequence over three jobs.

usage: png_frames_e2e.py path/to/quarlen
"""
import os
import shutil
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from scratch_folder import ScratchFolderTest  # noqa: E402

from PIL import Image

QUARLEN = None


def run(args, cwd, stdin=b""):
    return subprocess.run([QUARLEN] + args, cwd=cwd, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=600)


def ppm_pixels(data):
    """Width, height and RGB bytes of a P6 as RENDER writes it."""
    header_end = data.index(b"\n") + 1
    magic, width, height, maxval = data[:header_end].split()
    assert magic == b"P6" and maxval == b"255"
    return int(width), int(height), data[header_end:]


class Scratch(ScratchFolderTest):
    PREFIX = "png_frames_"

    def quarlen(self, script, args=None):
        self.write("s.qns", script)
        result = run(args or ["s.qns"], self.dir)
        return result.returncode, result.stdout.decode("latin-1"), result.stderr.decode("latin-1")


# A small scene with everything that carries over from frame to frame: fog
# drifting by FOGDT, interlacing that keeps columns of earlier frames, a moving
# camera and a RENDERPORT in the middle of the sequence.
SEQUENCE = """SETSEED 5; RENDERPORT 40, 30; FOGCOLOR 0.7, 0.75, 0.8; FOGT 0; FOGDT 7;
OUT AT 'f%'; INTERLACING 3;
CAMERA 500, 500, 60, 0.0; RENDER 0;
CAMERA 504, 501, 61, 0.1; RENDER;
CAMERA 508, 502, 62, 0.2; RENDER;
CAMERA 512, 503, 63, 0.3; RENDER '3.png';
CAMERA 516, 504, 64, 0.4; RENDER 4;
INTERLACING 2;
CAMERA 520, 505, 65, 0.5; RENDER;
CAMERA 524, 506, 66, 0.6; RENDER;
RENDERPORT 40, 30;
CAMERA 528, 507, 67, 0.7; RENDER;
CAMERA 532, 508, 68, 0.8; RENDER;
INTERLACING 1; FOGDT 2;
CAMERA 536, 509, 69, 0.9; RENDER;
CAMERA 540, 510, 70, 1.0; RENDER;
CAMERA 544, 511, 71, 1.1; RENDER;
"""
SEQUENCE_FILES = ["f0", "f1", "f2", "f3.png", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11"]


class PngOutTest(Scratch):
    def test_png_has_the_pixels_of_the_p6_of_the_same_frame(self):
        # Two runs render the same frame, once to each format; the name's
        # ending picks the format in any letter case.
        scene = "SETSEED 2; RENDERPORT 64, 48; CAMERA 300, 300, 50, 1; FOGT 3;\n"
        for name in ["view.ppm", "view.png", "VIEW.PNG", "view.Png"]:
            status, out, err = self.quarlen(scene + "RENDER '%s';\n" % name)
            self.assertEqual(status, 0, err)
        width, height, rgb = ppm_pixels(self.read("view.ppm"))
        for name in ["view.png", "VIEW.PNG", "view.Png"]:
            self.assertEqual(self.read(name)[:8], b"\x89PNG\r\n\x1a\n", name)
            with Image.open(self.path(name)) as im:
                self.assertEqual((im.format, im.mode, im.size), ("PNG", "RGB", (width, height)))
                self.assertEqual(im.tobytes(), rgb, name)

    def test_ppm2png_uses_the_same_encoder(self):
        # The same frame as RENDER's PNG and as a P6 that ppm2png converts:
        # the same encoder gives the same bytes.
        scene = "SETSEED 2; RENDERPORT 64, 48; CAMERA 300, 300, 50, 1;\n"
        for name in ["b.ppm", "b.png"]:
            status, out, err = self.quarlen(scene + "RENDER '%s';\n" % name)
            self.assertEqual(status, 0, err)
        ppm2png = os.path.join(os.path.dirname(QUARLEN), "..", "tools", "ppm2png")
        subprocess.run([ppm2png, self.path("b.ppm"), self.path("converted.png")], check=True)
        with Image.open(self.path("converted.png")) as im:
            self.assertEqual(im.tobytes(), ppm_pixels(self.read("b.ppm"))[2])
        self.assertEqual(self.read("converted.png"), self.read("b.png"))


class PngInTest(Scratch):
    def import_script(self, name, kind, bias, scale):
        # 6 x 5 samples onto every fourth cell, the cells WRITETERRAGENRAW
        # reads back (a byte each, the height in whole units plus 127), with
        # every parameter the raw file would need: offset 0, strides of one
        # sample and one row.
        step = 2 if kind.endswith("16") else 1
        return ("LOAD2DHEIGHTFIELD_LANDSCAPE 0, 0, 4, 4, 6, 5, %d, %d, 0, %s, %s, %s, '%s';\n"
                "WRITETERRAGENRAW;\n" % (step, 6 * step, kind, bias, scale, name))

    def test_grey_png_heightmaps_import_as_the_same_raw_samples(self):
        # Samples whose bytes differ, so that a swapped byte order or a wrong
        # stride shows; bias and scale keep the heights inside what the
        # export can tell apart (-127..128 units).
        values8 = [(x * 37 + y * 11) % 256 for y in range(5) for x in range(6)]
        values16 = [(x * 9001 + y * 4242 + 77) % 65536 for y in range(5) for x in range(6)]
        bytes8 = bytes(values8)
        bytes16 = struct.pack("<30H", *values16)
        cases = [("UINT8", "L", bytes8, -128, 0.5), ("INT8", "L", bytes8, 0, 0.5),
                 ("UINT16", "I;16", bytes16, -32768, 0.001953125), ("INT16", "I;16", bytes16, 0, 0.001953125)]
        for kind, mode, raw, bias, scale in cases:
            with self.subTest(kind=kind):
                self.write("h.raw", raw)
                Image.frombytes(mode, (6, 5), raw).save(self.path("h.png"))
                with Image.open(self.path("h.png")) as im:
                    self.assertIn(im.mode, ["L"] if mode == "L" else ["I", "I;16"])
                status, out, err = self.quarlen(self.import_script("h.raw", kind, bias, scale))
                self.assertEqual(status, 0, err)
                from_raw = self.read("terra.raw")
                heights = {from_raw[j * 257 + i] for j in range(5) for i in range(6)}
                self.assertGreater(len(heights), 20, "the export does not tell the samples apart")
                status, out, err = self.quarlen(self.import_script("h.png", kind, bias, scale))
                self.assertEqual(status, 0, err)
                self.assertEqual(self.read("terra.raw"), from_raw)
                self.assertIn("Calling QN!", out)

    def test_a_png_of_another_kind_ends_the_import_naming_it(self):
        Image.new("RGB", (4, 4), (9, 9, 9)).save(self.path("rgb.png"))
        Image.new("P", (4, 4)).save(self.path("pal.png"))
        self.write("bad.png", b"\x89PNG\r\n\x1a\n" + b"\0\0\0\x0dIHDR" + b"\xff" * 40)
        self.write("cut.png", self.read("rgb.png")[:30])
        Image.new("L", (4, 4), 3).save(self.path("grey.png"))
        Image.new("LA", (4, 4)).save(self.path("la.png"))
        Image.new("1", (4, 4)).save(self.path("bits.png"))
        cases = [("rgb.png", r'"rgb\.png" is a 8-bit RGB PNG; a heightmap PNG must be 8- or 16-bit grey'),
                 ("la.png", r'"la\.png" is a 8-bit grey with alpha PNG; a heightmap PNG must be 8- or 16-bit grey'),
                 ("bits.png", r'"bits\.png" is a 1-bit grey PNG; a heightmap PNG must be 8- or 16-bit grey'),
                 ("pal.png", r'"pal\.png" is a palette \(\d-bit indices\) PNG; a heightmap PNG must be 8- or 16-bit grey'),
                 ("bad.png", r'"bad\.png" cannot be read as PNG: damaged PNG: \S'),
                 ("cut.png", r'"cut\.png" cannot be read as PNG: damaged PNG: \S')]
        for name, message in cases:
            with self.subTest(name=name):
                status, out, err = self.quarlen(
                    "LOAD2DHEIGHTFIELD_LANDSCAPE 0, 0, 1, 1, 4, 4, 1, 4, 0, UINT8, 0, 1, '%s';\n" % name)
                self.assertEqual(status, 1, out)     # a fatal error, as every import error
                self.assertRegex(out, r"\nError \[No\. 1\]  :" + message)
                self.assertRegex(err, r"^s\.qns:1:1: error: " + message)
                self.assertNotIn("Calling QN!", out)
        # The samples are bound by the picture as by a raw file's length.
        status, out, err = self.quarlen("LOAD2DHEIGHTFIELD_LANDSCAPE 0, 0, 1, 1, 4, 4, 1, 4, 1, UINT8, 0, 1, 'grey.png';\n")
        self.assertEqual(status, 1, out)
        self.assertIn("Error [No. 1]  :You can't read outside file (after file end)", out)


class ColorMapTest(Scratch):
    # A colour map whose every entry is known: the pixel of column c and row r
    # from the top is (c, r % 256, 255 - c).
    def colour_rows(self, rows):
        return [[(c, r % 256, 255 - c) for c in range(256)] for r in range(rows)]

    def load_and_render(self, name):
        status, out, err = self.quarlen("LOADCOLORMAP '%s';\nRENDERPORT 48, 32;\nCAMERA 100, 100, 60, 0;\n"
                                        "RENDER 'x.ppm';\n" % name)
        return status, out, err, self.read("x.ppm") if os.path.exists(self.path("x.ppm")) else None

    def test_png_and_16_bit_p6_colour_maps_give_the_colours_of_the_8_bit_p6(self):
        rows = self.colour_rows(1024)
        flat = bytes(v for row in rows for px in row for v in px)
        self.write("map.ppm", b"P6\n256 1024\n255\n" + flat)
        status, out, err, reference = self.load_and_render("map.ppm")
        self.assertEqual((status, err), (0, ""))

        Image.frombytes("RGB", (256, 1024), flat).save(self.path("map.png"))
        # 16-bit samples v * 257 (high byte first) scale back to v exactly.
        wide = b"".join(struct.pack(">H", v * 257) for v in flat)
        self.write("map16.ppm", b"P6\n256 1024\n65535\n" + wide)
        # maxval 1000: v * 1000 / 255 rounded, then back to v by round half to even.
        thousand = b"".join(struct.pack(">H", (v * 1000 + 127) // 255) for v in flat)
        self.write("map1000.ppm", b"P6 256 1024 1000\n" + thousand)
        for name in ["map.png", "map16.ppm", "map1000.ppm"]:
            with self.subTest(name=name):
                status, out, err, picture = self.load_and_render(name)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(picture, reference)

    def test_16_bit_rgb_png_colour_map(self):
        flat = bytes(v for row in self.colour_rows(1024) for px in row for v in px)
        self.write("map.ppm", b"P6\n256 1024\n255\n" + flat)
        reference = self.load_and_render("map.ppm")[3]
        # Pillow writes no 16-bit RGB PNG; the file is put together here. The
        # samples are v * 257 moved by up to 100 either way, which still
        # scales back to v, and whose two bytes differ, so that a swapped
        # byte order shows.
        import zlib
        def wide(k, v):
            return min(65535, max(0, v * 257 + (k * 37) % 201 - 100))
        raw = b"".join(b"\0" + b"".join(struct.pack(">H", wide(k, v)) for k, v in
                                        enumerate(flat[r * 768:(r + 1) * 768])) for r in range(1024))
        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 256, 1024, 16, 2, 0, 0, 0)) +
               chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
        self.write("map16.png", png)
        with Image.open(self.path("map16.png")) as im:
            self.assertEqual(im.size, (256, 1024))
        status, out, err, picture = self.load_and_render("map16.png")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(picture, reference)

    def test_png_colour_maps_of_other_kinds_are_refused_and_change_nothing(self):
        Image.new("L", (256, 1024)).save(self.path("grey.png"))
        Image.new("RGBA", (256, 1024)).save(self.path("rgba.png"))
        Image.new("RGB", (255, 1024)).save(self.path("narrow.png"))
        cases = [("grey.png", '"grey.png" is a 8-bit grey PNG; a colour map PNG must be 8- or 16-bit RGB'),
                 ("rgba.png", '"rgba.png" is a 8-bit RGB with alpha PNG; a colour map PNG must be 8- or 16-bit RGB'),
                 ("narrow.png", "BAD FILE FORMAT. Image should have 256xXXX dimensions")]
        for name, message in cases:
            with self.subTest(name=name):
                status, out, err, picture = self.load_and_render(name)
                self.assertEqual(status, 3, out)
                self.assertIn("Error [No. 1]  :" + message, out)
                # Nothing loaded: the engine's own colour map is built as usual.
                self.assertIn("Colormap unspecified,using default colormap.", out)

    def test_short_png_colour_map_warns_like_a_short_p6(self):
        Image.new("RGB", (256, 512), (1, 2, 3)).save(self.path("half.png"))
        status, out, err, picture = self.load_and_render("half.png")
        self.assertEqual(status, 0, out)
        self.assertIn("Warning [No. 1]  :wrong image dimensions", out)


class FramesTest(Scratch):
    def full_run(self):
        status, out, err = self.quarlen(SEQUENCE)
        self.assertEqual(status, 0, err)
        files = {name: self.read(name) for name in SEQUENCE_FILES}
        for name in SEQUENCE_FILES:
            os.remove(self.path(name))
        return files

    def test_each_range_writes_exactly_its_frames_as_a_full_run_does(self):
        full = self.full_run()
        for first, last in [(0, 0), (3, 5), (5, 8), (7, 7), (9, 11), (11, 11), (0, 11)]:
            with self.subTest(range="%d-%d" % (first, last)):
                for name in os.listdir(self.dir):
                    if name.startswith("f"):
                        os.remove(self.path(name))
                status, out, err = self.quarlen(SEQUENCE, ["--quiet", "--frames", "%d-%d" % (first, last), "s.qns"])
                self.assertEqual((status, err), (0, ""))
                written = sorted(n for n in os.listdir(self.dir) if n.startswith("f"))
                self.assertEqual(written, sorted(SEQUENCE_FILES[first:last + 1]))
                for name in written:
                    self.assertEqual(self.read(name), full[name], name)
                    os.remove(self.path(name))

    def test_gnu_parallel_split_in_three_gives_the_files_of_one_run(self):
        full = self.full_run()
        # Three jobs, four frames each, as docs/farm.md runs them on many machines.
        result = subprocess.run(["parallel", "--halt", "now,fail=1", "-j", "3", QUARLEN, "--quiet", "--frames",
                                 "{}", "s.qns", ":::", "0-3", "4-7", "8-11"],
                                cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        written = sorted(n for n in os.listdir(self.dir) if n.startswith("f"))
        self.assertEqual(written, sorted(SEQUENCE_FILES))
        for name in SEQUENCE_FILES:
            self.assertEqual(self.read(name), full[name], name)

    def test_a_range_beyond_the_renders_fails_and_one_past_the_end_says_what_it_wrote(self):
        # A farm job must be able to tell from its status that its range was
        # empty; a last job whose range runs past the end succeeds with fewer pictures.
        none = ("s.qns: error: --frames %s selects no RENDER: the run had 12 RENDERs (numbers 0 to 11); "
                "no picture was written\ns.qns: note: RENDERs are numbered from 0 in the order they run\n")
        cases = [("12", 5, [], none % "12"),
                 ("20-30", 5, [], none % "20-30"),
                 ("12-", 5, [], none % "12-"),
                 ("10-15", 0, ["f10", "f11"],
                  "s.qns: warning: --frames 10-15 runs past the last RENDER (number 11): wrote 2 pictures\n"),
                 ("11-12", 0, ["f11"],
                  "s.qns: warning: --frames 11-12 runs past the last RENDER (number 11): wrote 1 picture\n"),
                 ("10-", 0, ["f10", "f11"], ""),
                 ("0-11", 0, SEQUENCE_FILES, "")]
        for frames, expected_status, written, expected_err in cases:
            with self.subTest(frames=frames):
                for name in os.listdir(self.dir):
                    if name.startswith("f"):
                        os.remove(self.path(name))
                status, out, err = self.quarlen(SEQUENCE, ["--quiet", "--frames", frames, "s.qns"])
                self.assertEqual((status, err), (expected_status, expected_err))
                self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.startswith("f")), sorted(written))
        status, out, err = self.quarlen("RENDERPORT 8, 8;\n", ["--quiet", "--frames", "0", "s.qns"])
        self.assertEqual((status, err), (5, "s.qns: error: --frames 0 selects no RENDER: the run had no RENDER; "
                                            "no picture was written\n"
                                            "s.qns: note: RENDERs are numbered from 0 in the order they run\n"))

    def test_an_interlace_step_that_grows_before_the_range(self):
        # Frames 0 and 1 draw every column; the step grows to 4 at frame 2.
        # A range from 2 draws frame 1 (one frame of the widest step so far
        # before it) and matches a full run. A range from 3 leaves frame 1
        # undrawn, yet half of frame 3's columns are frame 1's: quarlen
        # refuses that picture (status 5, named on standard error) rather
        # than write it wrong, and writes the ones it can match.
        script = ("SETSEED 5; RENDERPORT 16, 8; FOGCOLOR 0.7, 0.75, 0.8; CAMERA 500, 500, 60, 0;\n"
                  "RENDER 'a0.ppm'; CAMERA 502, 501, 61, 0.3; RENDER 'a1.ppm';\n"
                  "INTERLACING 4; RENDER 'a2.ppm'; RENDER 'a3.ppm'; RENDER 'a4.ppm'; RENDER 'a5.ppm';\n"
                  "RENDER 'a6.ppm';\n")
        names = ["a%d.ppm" % i for i in range(7)]
        status, out, err = self.quarlen(script)
        self.assertEqual(status, 0, err)
        full = {n: self.read(n) for n in names}
        cases = [("2-3", ["a2.ppm", "a3.ppm"], 0, []),
                 ("3-6", ["a5.ppm", "a6.ppm"], 5, [3, 4])]
        for frames, written, expected_status, refused in cases:
            with self.subTest(frames=frames):
                for n in names:
                    if os.path.exists(self.path(n)):
                        os.remove(self.path(n))
                status, out, err = self.quarlen(script, ["--quiet", "--frames", frames, "s.qns"])
                self.assertEqual(status, expected_status, err)
                self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.startswith("a")), written)
                for name in written:
                    self.assertEqual(self.read(name), full[name], name)
                for number in refused:
                    self.assertIn("s.qns:3:%d: error: frame %d (\"a%d.ppm\") not written" %
                                  (16 + 17 * (number - 2), number, number), err)


def main(argv):
    global QUARLEN
    if len(argv) < 2:
        print(__doc__)
        return 2
    QUARLEN = os.path.abspath(argv[1])
    if shutil.which("parallel") is None:
        print("GNU parallel is missing: tools/install-deps.sh installs it")
        return 1
    program = unittest.main(argv=[argv[0]] + argv[2:], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
