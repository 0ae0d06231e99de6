"""The own-world commands end to end: height maps of every kind loaded by
name, the refusals of bad files (located on standard error, status and
nothing changed), the hint for pictures given to the raw importer. Sample
files are made here with Pillow and by hand, never by the program.

usage: world_files_e2e.py path/to/quarlen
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


class Run:
    def __init__(self, proc):
        self.status = proc.returncode
        self.out = proc.stdout.decode("latin-1")
        self.err = proc.stderr.decode("latin-1")
        self.lines = self.out.splitlines()

    def reports(self):
        return [l for l in self.lines if l.startswith("Error [") or l.startswith("Warning [")]


class WorldFilesTest(ScratchFolderTest):
    PREFIX = "world_files_e2e_"

    def quarlen(self, script):
        self.write("s.qns", script)
        proc = subprocess.run([QUARLEN, "s.qns"], cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=300)
        return Run(proc)

    def test_height_maps_load_by_name(self):
        Image.new("L", (64, 32), 90).save(self.path("grey8.png"))
        Image.new("I;16", (16, 16), 40000).save(self.path("grey16.png"))
        self.write("map.pgm", b"P5 3 2 255\n" + bytes([0, 50, 100, 150, 200, 250]))
        self.write("map.r16", struct.pack("<4H", 1, 2, 3, 4))
        self.write("terrain.asc", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n"
                                  "NODATA_value -1\n5 -1\n7 8\n")
        cases = [
            ("grey8.png", "8-bit grey PNG, 64 x 32"),
            ("grey16.png", "16-bit grey PNG, 16 x 16"),
            ("map.pgm", "8-bit grey PGM, 3 x 2"),
            ("map.r16", "16-bit raw samples, 2 x 2"),
            ("terrain.asc", "Arc/Info ASCII Grid, Int32 (GDAL), 2 x 2"),
        ]
        for name, described in cases:
            with self.subTest(name=name):
                run = self.quarlen("LOADHEIGHTMAP '%s';\nLOADHEIGHTMAP '%s', 0.5, -3;\n" % (name, name))
                self.assertEqual(run.status, 0, run.out + run.err)
                self.assertEqual(run.reports(), [])
                self.assertIn('s.qns:1:1: note: height map "%s": %s' % (name, described), run.err)
                self.assertIn("times 0.5 plus -3 units", run.err)
        run = self.quarlen("LOADHEIGHTMAP 'terrain.asc';\n")
        self.assertIn("1 NoData cells at the lowest height", run.err)

    def test_bad_height_maps_are_located_fatal_errors(self):
        Image.new("RGB", (4, 4)).save(self.path("colour.png"))
        Image.new("L", (8, 8)).save(self.path("good.png"))
        good = self.read("good.png")
        self.write("cut.png", good[:len(good) - 30])
        self.write("huge.pgm", b"P5 60000 60000 65535\n")
        self.write("odd.raw", bytes(10))
        self.write("notes.txt", "just words")
        cases = [
            ("colour.png", "a 8-bit RGB PNG; a height-map PNG must be 8- or 16-bit grey"),
            ("cut.png", "damaged PNG"),
            ("huge.pgm", "too large: 60000 x 60000 pixels"),
            ("odd.raw", "10 bytes are not a square"),
            ("notes.txt", "not a height map this program reads"),
        ]
        for name, reason in cases:
            with self.subTest(name=name):
                run = self.quarlen("SETSEED 3;\nLOADHEIGHTMAP '%s';\nWRITEPARAMS 'after.qns';\n" % name)
                self.assertEqual(run.status, 1, run.out)
                message = '"%s" cannot be loaded as a height map: ' % name
                self.assertEqual(len(run.reports()), 1, run.out)
                self.assertTrue(run.reports()[0].startswith("Error [No. 1]  :" + message), run.out)
                self.assertIn("It was fatal error,exiting.", run.lines)
                self.assertIn("s.qns:2:1: error: " + message, run.err)
                self.assertIn(reason, run.err)
                self.assertFalse(os.path.exists(self.path("after.qns")))

        run = self.quarlen("LOADHEIGHTMAP 'missing.png';\n")
        self.assertEqual(run.status, 2)
        self.assertIn('s.qns:1:1: error: cannot open "missing.png": No such file or directory', run.err)
        for statement in ["LOADHEIGHTMAP;", "LOADHEIGHTMAP 5;", "LOADHEIGHTMAP 'a', 'b';", "LOADHEIGHTMAP 'a', 1, 2, 3;"]:
            with self.subTest(statement=statement):
                run = self.quarlen(statement + "\n")
                self.assertEqual(run.reports(),
                                 ["Error [No. 1]  :illegal parameters list for LoadHeightMap: "
                                  "'file' [, scale [, offset]] expected"])

    def test_raw_importer_names_the_command_for_pictures(self):
        Image.new("L", (8, 8), 7).save(self.path("h.png"))
        Image.new("L", (8, 8), 7).save(self.path("h.tif"))
        self.write("h.raw", self.read("h.png"))
        self.write("plain.raw", bytes(64))
        for name, kind in [("h.raw", "a PNG picture"), ("h.tif", "a TIFF or GeoTIFF")]:
            with self.subTest(name=name):
                run = self.quarlen("LOAD2DHEIGHTFIELD_LANDSCAPE 0, 0, 1, 1, 2, 2, 1, 2, 0, UINT8, 0, 1, '%s';\n" % name)
                self.assertEqual(run.status, 0, run.out + run.err)
                self.assertIn('s.qns:1:1: warning: "%s" is %s (by its signature)' % (name, kind), run.err)
                self.assertIn("note: LOADHEIGHTMAP '%s'; reads it as a height map" % name, run.err)
                self.assertEqual(run.reports(), [])
        # Raw samples, and a PNG by its name (decoded, not read raw), get no hint.
        for name in ("plain.raw", "h.png"):
            run = self.quarlen("LOAD2DHEIGHTFIELD_LANDSCAPE 0, 0, 1, 1, 2, 2, 1, 2, 0, UINT8, 0, 1, '%s';\n" % name)
            self.assertEqual(run.status, 0, run.out + run.err)
            self.assertNotIn("LOADHEIGHTMAP", run.err)

    def test_written_height_map_loads_back_exactly(self):
        run = self.quarlen("SETSEED 5;\nWRITEHEIGHTMAP 'h.png';\nWRITEHEIGHTMAP 'h.pgm';\nWRITETERRAGENRAW;\n")
        self.assertEqual(run.status, 0, run.out + run.err)
        with Image.open(self.path("h.png")) as im:
            self.assertEqual(im.size, (1024, 1024))
            self.assertIn(im.mode, ("I", "I;16"))   # Pillow opens 16-bit grey as either
            self.assertEqual(im.info.get("Height units"), "scale 0.015625 offset -512")
            heights = list(im.getdata())
        self.assertGreater(len(set(heights)), 1000)          # a synthesised land, not a flat one
        pgm = self.read("h.pgm")
        self.assertTrue(pgm.startswith(b"P5 1024 1024 65535\n"))
        self.assertEqual(list(struct.unpack(">%dH" % (1024 * 1024), pgm[len(b"P5 1024 1024 65535\n"):])), heights)
        # terra.raw holds every fourth cell as trunc(steps / 64) + 127: the same
        # cells, seen through the other export, in the same orientation.
        terra = self.read("terra.raw")
        for j in range(0, 257, 37):
            for i in range(0, 257, 29):
                steps = heights[(4 * j % 1024) * 1024 + 4 * i % 1024] - 32768
                byte = max(0, min(255, int(steps / 64) + 127))
                self.assertEqual(terra[j * 257 + i], byte, (i, j))

        run = self.quarlen("LOADHEIGHTMAP 'h.png';\nWRITEHEIGHTMAP 'back.png';\n"
                           "LOADHEIGHTMAP 'h.pgm', 0.015625, -512;\nWRITEHEIGHTMAP 'back2.png';\n")
        self.assertEqual(run.status, 0, run.out + run.err)
        self.assertIn("mapped to units as the file states", run.err)
        for name in ("back.png", "back2.png"):
            with Image.open(self.path(name)) as im:
                self.assertEqual(list(im.getdata()), heights, name)

        for statement in ["WRITEHEIGHTMAP;", "WRITEHEIGHTMAP 3;", "WRITEHEIGHTMAP 'a', 'b';"]:
            run = self.quarlen(statement + "\n")
            self.assertEqual(run.reports(), ["Error [No. 1]  :illegal parameters list for WriteHeightMap: 'file' expected"])

    def test_ground_colours_and_map_pairs_refuse_bad_files(self):
        Image.new("RGB", (64, 64), (10, 200, 30)).save(self.path("c64.png"))
        Image.new("RGB", (64, 32), (10, 200, 30)).save(self.path("c64x32.jpg"), quality=95)
        Image.new("L", (64, 64), 9).save(self.path("h64.png"))
        self.write("cut.jpg", self.read("c64x32.jpg")[:200])
        run = self.quarlen("LOADGROUNDCOLORS 'c64.png';\nLOADGROUNDCOLORS 'c64x32.jpg', 0;\nLOADMAP 'c64.png', 'h64.png';\n"
                           "LOADMAP 'c64.png', 'h64.png', 1;\nLOADCOLORMAP 'c64.png';\n")
        self.assertIn('s.qns:1:1: note: ground colours "c64.png": 8-bit RGB PNG, 64 x 64; '
                      "triangle filter to 1024 x 1024; lit", run.err)
        self.assertIn('s.qns:2:1: note: ground colours "c64x32.jpg": JPEG, 64 x 32; triangle filter to 1024 x 1024; unlit',
                      run.err)
        self.assertIn('s.qns:3:1: note: height map "h64.png": 8-bit grey PNG, 64 x 64', run.err)
        self.assertIn('s.qns:4:1: note: ground colours "c64.png": 8-bit RGB PNG, 64 x 64; '
                      "triangle filter to 1024 x 1024; lit", run.err)

        cases = [
            ("LOADMAP 'c64x32.jpg', 'h64.png';",
             '"c64x32.jpg" is 64 x 32 and "h64.png" 64 x 64: the colours and heights of a map must be the same size'),
            ("LOADMAP 'h64.png', 'c64.png';", '"c64.png" cannot be loaded as a height map: a 8-bit RGB PNG'),
            ("LOADGROUNDCOLORS 'cut.jpg';", '"cut.jpg" cannot be loaded as ground colours: damaged JPEG'),
            ("LOADGROUNDCOLORS 's.qns';", '"s.qns" cannot be loaded as ground colours: not a colour picture'),
        ]
        for statement, message in cases:
            with self.subTest(statement=statement):
                run = self.quarlen(statement + "\nWRITEPARAMS 'after.qns';\n")
                self.assertEqual(run.status, 1, run.out + run.err)
                self.assertEqual(len(run.reports()), 1, run.out)
                self.assertIn("s.qns:1:1: error: " + message, run.err)
                self.assertFalse(os.path.exists(self.path("after.qns")))
        for statement, message in [
                ("LOADGROUNDCOLORS;", "LoadGroundColors: 'file' [, lit (1 or 0)] expected"),
                ("LOADGROUNDCOLORS 'c64.png', 2;", "LoadGroundColors: 'file' [, lit (1 or 0)] expected"),
                ("LOADMAP 'c64.png';", "LoadMap: 'colours', 'heights' [, lit (1 or 0)] expected"),
                ("LOADMAP 'c64.png', 'h64.png', 0.5;", "LoadMap: 'colours', 'heights' [, lit (1 or 0)] expected")]:
            with self.subTest(statement=statement):
                run = self.quarlen(statement + "\n")
                self.assertEqual(run.reports(), ["Error [No. 1]  :illegal parameters list for " + message])

    def test_ground_colours_written_from_above(self):
        # Unlit colours of a 1024 x 1024 picture are the ground seen from above, exactly.
        im = Image.new("RGB", (1024, 1024))
        im.putdata([((x * 5) & 255, (y * 3) & 255, (x ^ y) & 255) for y in range(1024) for x in range(1024)])
        im.save(self.path("own.png"))
        run = self.quarlen("LOADGROUNDCOLORS 'own.png', 0;\nWRITEGROUNDCOLORS 'above.png';\nWRITEGROUNDCOLORS 'above.ppm';\n"
                           "LOADGROUNDCOLORS 'own.png';\nWRITEGROUNDCOLORS 'lit.png';\n")
        self.assertEqual(run.status, 0, run.out + run.err)
        with Image.open(self.path("above.png")) as above:
            self.assertEqual((above.size, above.mode), ((1024, 1024), "RGB"))
            self.assertEqual(list(above.getdata()), list(im.getdata()))
        with Image.open(self.path("above.ppm")) as ppm, Image.open(self.path("above.png")) as png:
            self.assertEqual(list(ppm.getdata()), list(png.getdata()))
        # Lit, the same colours take the light of each cell's slope: not all alike.
        with Image.open(self.path("lit.png")) as lit:
            self.assertNotEqual(list(lit.getdata()), list(im.getdata()))

        # A colour table of one colour: what a frame shades, seen from above, lit
        # by slope; LOADCOLORMAP returns the ground to the table.
        rows = bytes([90, 160, 40]) * (256 * 1024)
        self.write("green.ppm", b"P6 256 1024 255\n" + rows)
        Image.new("RGB", (1024, 1024), (90, 160, 40)).save(self.path("flat.png"))
        run = self.quarlen("SETSEED 4;\nLOADGROUNDCOLORS 'own.png', 0;\nLOADCOLORMAP 'green.ppm';\nWRITEGROUNDCOLORS 'table.png';\n"
                           "LOADGROUNDCOLORS 'flat.png';\nWRITEGROUNDCOLORS 'cells.png';\n")
        self.assertEqual(run.status, 0, run.out + run.err)
        with Image.open(self.path("table.png")) as table, Image.open(self.path("cells.png")) as cells:
            self.assertEqual(list(table.getdata()), list(cells.getdata()))
            self.assertGreater(len(set(table.getdata())), 20)     # shaded by the slopes of a synthesised land
        for statement in ["WRITEGROUNDCOLORS;", "WRITEGROUNDCOLORS 1;"]:
            run = self.quarlen(statement + "\n")
            self.assertEqual(run.reports(), ["Error [No. 1]  :illegal parameters list for WriteGroundColors: 'file' expected"])


if __name__ == "__main__":
    QUARLEN = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
