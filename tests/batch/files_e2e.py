"""The file commands end to end: the built quarlen program runs scripts in a
scratch folder; every file it writes is checked byte for byte, and pictures
are also opened with Pillow as an independent reader.

usage: files_e2e.py path/to/quarlen
"""
import os
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from scratch_folder import ScratchFolderTest  # noqa: E402

from PIL import Image

QUARLEN = None

BANNER_LINES = 2  # the banner prints an empty line and two lines at start and at shut-down


class Run:
    def __init__(self, proc):
        self.status = proc.returncode
        self.out = proc.stdout.decode("latin-1")
        self.lines = self.out.splitlines()

    def reports(self):
        return [l for l in self.lines if l.startswith("Error [") or l.startswith("Warning [")]

    def banner(self):
        start = self.lines.index("")
        return self.lines[start:start + 1 + BANNER_LINES]


class FileCommandsTest(ScratchFolderTest):
    PREFIX = "files_e2e_"

    def quarlen(self, script, stdin=None, args=None):
        self.write("s.qns", script)
        cmd = [QUARLEN] + (args if args is not None else ["s.qns"])
        proc = subprocess.run(cmd, cwd=self.dir, input=(stdin or "").encode(), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120)
        return Run(proc)

    # -- ending the program ------------------------------------------------------------

    def assertEndsWithShutDown(self, run, last_line):
        """last_line is followed only by the banner of the normal shut-down path."""
        banner = run.banner()
        self.assertEqual(run.lines[-len(banner) - 1:], [last_line] + banner, run.out)

    def test_fatal_import_errors_end_the_program_with_status_1(self):
        self.write("h.raw", bytes(range(100)))
        cases = [
            ("0, 0, 1, 1, 1, 2, 1, -10, 0, UINT8, 0, 1, 'h.raw'", "You can't read outside file (before file start)"),
            ("0, 0, 1, 1, 1, 1, 1, 0, 99, UINT16, 0, 1, 'h.raw'", "You can't read outside file (after file end)"),
            ("0, 0, 1, 1, 1, 1, 1, 0, 0, 'uint16', 0, 1, 'h.raw'", "Supported datatypes: UINT8,INT8,UINT16,INT16  "),
            ("0, 0, 1.0, 1, 1, 1, 1, 0, 0, UINT8, 0, 1, 'h.raw'", "Integer value expected,DANGER,using default=1"),
            ("0, 0, 1, 1, 1, 1, 1, 0, 0, UINT8, x, 1, 'h.raw'", "Floating value expected,DANGER,using default=1"),
            ("0, 0, 1, 1, 1, 1, 1, 0, 0, UINT8, 0, 1, 5", "String expected"),
            ("1020, 0, 2, 1, 3, 1, 1, 0, 0, UINT8, 0, 1, 'h.raw'",
             "Destination outside the height map: every target cell must lie in 0..1023"),
            # 32-bit arithmetic would wrap these spans into the file
            ("0, 0, 0, 1, 1073741825, 1, 4, 0, 0, UINT8, 0, 1, 'h.raw'",
             "You can't read outside file (after file end)"),
            ("0, 0, 0, 1, 1073741825, 1, -4, 0, 99, UINT8, 0, 1, 'h.raw'",
             "You can't read outside file (before file start)"),
        ]
        for params, message in cases:
            with self.subTest(message=message, params=params):
                run = self.quarlen("RENDERPORT 2, 2;\nLOAD2DHEIGHTFIELD_LANDSCAPE %s;\nWRITEPARAMS 'after.qns';\n"
                                   % params)
                self.assertEqual(run.status, 1, run.out)
                self.assertEqual(run.reports(), ["Error [No. 1]  :" + message])
                at = run.lines.index("Error [No. 1]  :" + message)
                self.assertEqual(run.lines[at:at + 3], ["Error [No. 1]  :" + message, "It was fatal error,exiting.",
                                                        "Statistics:"])
                self.assertEndsWithShutDown(run, "1 errors,no warnings,it probably was incorrectly executed.")
                self.assertNotIn("Calling QN!", run.out)
                self.assertFalse(os.path.exists(self.path("after.qns")))

    def test_wrong_import_count_is_not_fatal(self):
        run = self.quarlen("LOAD2DHEIGHTFIELD_LANDSCAPE 0, 0, 1, 1, 1, 1, 1, 0, 0, UINT8, 0, 1;\n"
                           "WRITEPARAMS 'after.qns';\n")
        self.assertEqual(run.status, 3)  # errors were reported
        self.assertEqual(run.reports(), ["Error [No. 1]  :invalid parameters list"])
        self.assertTrue(os.path.exists(self.path("after.qns")))

    def test_io_errors_end_the_program_with_status_2(self):
        os.mkdir(self.path("terra.raw"))  # so that terra.raw cannot be created
        self.write("short.ppm", b"P6\n256 1024\n255\n" + bytes(768 + 100))  # ends inside the second row
        self.write("p.ppm", b"P")
        self.write("comment.ppm", b"P6\n# nothing after this line\n")
        self.write("h.raw", b"\x01\x02")
        cases = [
            ("LOADCOLORMAP 'missing.ppm';", 'cannot open "missing.ppm": No such file or directory'),
            ("LOADCOLORMAP 'short.ppm';", 'cannot read "short.ppm": unexpected end of file'),
            ("LOADCOLORMAP 'p.ppm';", 'cannot read "p.ppm": unexpected end of file'),
            ("LOADCOLORMAP 'comment.ppm';", 'cannot read "comment.ppm": unexpected end of file'),
            ("IN AT 'maps/'; LOADCOLORMAP 'x.ppm';", 'cannot open "maps/x.ppm": No such file or directory'),
            ("LOADCOLORMAP '.';", 'cannot read ".": Is a directory'),
            ("LOAD2DHEIGHTFIELD_LANDSCAPE 0, 0, 1, 1, 2, 1, 1, 0, 0, UINT8, 0, 1, 'none.raw';",
             'cannot open "none.raw": No such file or directory'),
            ("LOAD2DHEIGHTFIELD_LANDSCAPE 0, 0, 1, 1, 0, 1, 1, 0, 0, UINT8, 0, 1, 'none.raw';",
             'cannot open "none.raw": No such file or directory'),
            ("RENDERPORT 2, 2; RENDER 'no/such/dir.ppm';", 'cannot create "no/such/dir.ppm": No such file or directory'),
            ("WRITEPARAMS 'no/p.qns';", 'cannot open for appending "no/p.qns": No such file or directory'),
            ("WRITETERRAGENRAW;", 'cannot create "terra.raw": Is a directory'),
        ]
        for statement, reason in cases:
            with self.subTest(statement=statement):
                run = self.quarlen(statement + "\nWRITEPARAMS 'after.qns';\n")
                self.assertEqual(run.status, 2, run.out)
                self.assertEqual(run.reports(), [])
                self.assertEndsWithShutDown(run, "Run-time I/O error: " + reason)
                self.assertFalse(os.path.exists(self.path("after.qns")))

    # -- heightfield import, seen through terra.raw ------------------------------------

    def test_imported_heights_in_terra_raw(self):
        # At program start every height is 0 (byte 127); the import puts samples
        # on every fourth cell so that terra.raw shows them exactly.
        self.write("h.raw", bytes([10, 20, 30, 40, 0x00, 0xFE, 0xFF]))
        run = self.quarlen(
            "LOAD2DHEIGHTFIELD_LANDSCAPE 0, 0, 4, 1, 4, 1, 1, 0, 0, uint8, 0, 1, 'h.raw';\n"
            "LOAD2DHEIGHTFIELD_LANDSCAPE 0, 8, 4, 4, 4, 1, -1, 0, 3, UINT8, 0, 1, 'h.raw';\n"
            "LOAD2DHEIGHTFIELD_LANDSCAPE 4, 4, 1, 1, 1, 1, 1, 0, 5, INT16, 0, 1, 'h.raw';\n"
            "LOAD2DHEIGHTFIELD_LANDSCAPE 8, 4, 1, 1, 1, 1, 1, 0, 5, UINT16, 0, 0.0078125, 'h.raw';\n"
            "LOAD2DHEIGHTFIELD_LANDSCAPE 12, 4, 1, 1, 4, 1, 1, 0, 0, UINT8, AUTO, 1, 'h.raw';\n"
            "WRITETERRAGENRAW 5;\n")
        self.assertEqual(run.status, 3, run.out)  # the WRITETERRAGENRAW error
        self.assertEqual(run.reports(), ["Error [No. 1]  :illegal parameters list for WriteTerragenRaw;"])
        self.assertEqual(run.out.count("Calling QN!"), 5)
        expected = bytearray([127] * 66049)
        expected[0:4] = bytes([137, 147, 157, 167])       # row 0: 640, 1280, 1920, 2560
        expected[2 * 257:2 * 257 + 4] = bytes([167, 157, 147, 137])  # row 8, mirrored
        expected[1 * 257 + 1] = 125                        # INT16 -2: -128 stored, -2 units
        expected[1 * 257 + 2] = 255                        # UINT16 65534 at half scale: 32767, clamped
        expected[1 * 257 + 3] = 127 - 15                   # AUTO: 10 - 25
        for j in range(257):
            expected[j * 257 + 256] = expected[j * 257]    # column 256 repeats column 0
        expected[256 * 257:] = expected[0:257]             # row 256 repeats row 0
        self.assertEqual(self.read("terra.raw"), bytes(expected))

    # -- RENDER ----------------------------------------------------------------------

    def test_render_numbered_files(self):
        run = self.quarlen("RENDERPORT 4, 2;\nRENDER;\nRENDER;\nRENDER 7;\nRENDER 'shot.ppm';\nRENDER;\n")
        self.assertEqual(run.status, 0, run.out)
        for name in ["0", "1", "7", "shot.ppm", "8"]:
            with self.subTest(name=name):
                data = self.read(name)
                self.assertEqual(len(data), 35)
                self.assertEqual(data[:11], b"P6 4 2 255\n")
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(["0", "1", "7", "8", "shot.ppm", "s.qns"]))
        self.assertIn('Rendering image,name="shot.ppm"', run.lines)

    def test_render_picture_opens_in_pillow(self):
        run = self.quarlen("OUT @ 'frame%.ppm';\nRENDERPORT 64, 48;\nCAMERA 300, 200, 30, 1.0;\nRENDER;\nRENDER;\n")
        self.assertEqual(run.status, 0, run.out)
        self.assertIn("Transponing and saving image 9 Kbytes total", run.lines)
        for name in ["frame0.ppm", "frame1.ppm"]:
            data = self.read(name)
            header = b"P6 64 48 255\n"
            self.assertEqual(data[:len(header)], header)
            body = data[len(header):]
            self.assertEqual(len(body), 64 * 48 * 3)
            with Image.open(self.path(name)) as im:
                self.assertEqual(im.format, "PPM")
                self.assertEqual(im.size, (64, 48))
                self.assertEqual(im.mode, "RGB")
                self.assertEqual(im.tobytes(), body)
                for x, y in [(0, 0), (63, 0), (0, 47), (63, 47), (31, 20)]:
                    i = 3 * (y * 64 + x)
                    self.assertEqual(im.getpixel((x, y)), tuple(body[i:i + 3]))
                colours = im.getcolors(64 * 48)
                self.assertGreater(len(colours), 1)  # a landscape, not a blank picture

    def test_render_without_a_port(self):
        run = self.quarlen("RENDER;\nRENDER;\n")
        self.assertEqual(run.status, 5)  # a RENDER wrote no picture
        self.assertEqual(run.out.count("Transponing and saving image 0 Kbytes total\nInternal bug!\n"), 2)
        self.assertIn('Rendering image,name="1"', run.lines)
        self.assertEqual(os.listdir(self.dir), ["s.qns"])

    # -- WRITEPARAMS -----------------------------------------------------------------

    DEFAULT_BLOCK = (
        b"// autosaved parameters ;\r\n"
        b"setseed 0;\r\n"
        b"camera  0.000000000E+00, 0.000000000E+00, 0.000000000E+00, 0.000000000E+00, 2.560000000E+02;\r\n"
        b"fogt  0.000000000E+00;\r\n"
        b"fogdt  1.000000000E+00;\r\n"
        b"fogcolor  7.843137383E-01, 7.843137383E-01, 7.843137383E-01;\r\n"
        b"sunlightcolor  8.999999762E-01, 8.500000238E-01, 8.000000119E-01;\r\n"
        b"abovelightcolor  1.000000015E-01, 1.199999973E-01, 1.400000006E-01;\r\n"
        b"reverselightcolor  1.400000006E-01, 1.199999973E-01, 1.000000015E-01;\r\n")

    def test_writeparams_at_program_start(self):
        run = self.quarlen("WRITEPARAMS 'p.qns';\nWRITEPARAMS 'p.qns';\n")
        self.assertEqual(run.status, 0)
        self.assertEqual(self.read("p.qns"), self.DEFAULT_BLOCK * 2)

    def test_writeparams_file_runs_back(self):
        scene = ("SETSEED 99; CAMERA 512.25, -7, 12.5, -1.5, 400; FOGT 3.5; FOGDT 0.25; FOGCOLOR 0.1, 0.2, 0.3;"
                 "SUNLIGHTCOLOR 1, 0.75, 0.5; ABOVELIGHTCOLOR 0.2, 0.25, 0.3; REVERSELIGHTCOLOR 0.3, 0.2, 0.1;\n"
                 "WRITEPARAMS 'saved.qns';\n")
        first = self.quarlen(scene)
        self.assertEqual(first.status, 0)
        saved = self.read("saved.qns")
        self.assertTrue(saved.startswith(b"// autosaved parameters ;\r\nsetseed 99;\r\n"
                                         b"camera  5.122500000E+02,-7.000000000E+00, 1.250000000E+01,"
                                         b"-1.500000000E+00, 4.000000000E+02;\r\n"), saved)
        # The saved file is the start-up script; a console statement saves again.
        second = self.quarlen("", stdin="WRITEPARAMS 'again.qns';\n#eof\n", args=["saved.qns", "-"])
        self.assertEqual(second.status, 0, second.out)
        self.assertEqual(second.reports(), [])
        self.assertEqual(self.read("again.qns"), saved)
        self.assertEqual(self.read("saved.qns"), saved)  # running it did not change it

    def test_templates_and_terra_raw(self):
        os.mkdir(self.path("out"))
        run = self.quarlen("@ 'out/'; OUT AT '%.txt'; WRITEPARAMS 'p'; WRITETERRAGENRAW;\n")
        self.assertEqual(run.status, 0)
        self.assertEqual(self.read("out/p.txt"), self.DEFAULT_BLOCK)
        self.assertEqual(self.read("terra.raw"), bytes([127]) * 66049)
        self.assertEqual(os.listdir(self.path("out")), ["p.txt"])

    # -- LOADCOLORMAP ----------------------------------------------------------------

    def test_loaded_colours_reach_the_picture(self):
        # A colour map of one colour makes every ground pixel a shade of it.
        rows = b"".join(bytes([0, 200, 0]) * 256 for _ in range(1024))
        self.write("green.ppm", b"P6\n# all green\n256 1024\n255\n" + rows)
        run = self.quarlen("LOADCOLORMAP 'green.ppm';\nRENDERPORT 32, 24;\nFOGCOLOR 0, 0, 0;\n"
                           "CAMERA 100, 100, 60, 0;\nRENDER 'g.ppm';\n")
        self.assertEqual(run.status, 0, run.out)
        self.assertEqual(run.reports(), [])
        with Image.open(self.path("g.ppm")) as im:
            self.assertEqual(im.size, (32, 24))
            bottom = [im.getpixel((x, 23)) for x in range(32)]
        self.assertTrue(all(r == 0 and b == 0 for r, g, b in bottom), bottom)


if __name__ == "__main__":
    QUARLEN = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
