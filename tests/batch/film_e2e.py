"""Films end to end: camera paths flown by the built quarlen program in a
scratch folder, split into frame ranges, read from keyframe files.

usage: film_e2e.py path/to/quarlen
"""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from scratch_folder import ScratchFolderTest  # noqa: E402

QUARLEN = None

# Fog that drifts and interlacing that keeps columns of earlier frames carry
# state from frame to frame, so a split that skipped a frame's effects shows.
PATH_SCENE = """SETSEED 5; RENDERPORT 40, 30; FOGCOLOR 0.7, 0.75, 0.8; FOGT 0; FOGDT 7;
INTERLACING 2; RENDER 'before.ppm'; FRAMEDIGITS 2; OUT AT 'f%.ppm';
KEYFRAME 0, 500, 500, 40, 0.0;
KEYFRAME 1.5, 530, 520, 50, 2.8, -4;
KEYFRAME 2, 540, 560, 45, -2.9, 0, 400;
FLY 9;
RENDER;
"""
PATH_FILES = ["f%02d.ppm" % i for i in range(10)]


class Scratch(ScratchFolderTest):
    PREFIX = "film_e2e_"

    def quarlen(self, script, args=None, name="s.qns"):
        self.write(name, script)
        result = subprocess.run([QUARLEN] + (args or [name]), cwd=self.dir, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=600)
        return result.returncode, result.stdout.decode("latin-1"), result.stderr.decode("latin-1")

    def files(self, prefix):
        return sorted(n for n in os.listdir(self.dir) if n.startswith(prefix))

    def clear(self, prefix):
        for name in self.files(prefix):
            os.remove(self.path(name))


class PathFrames(Scratch):
    def test_frame_ranges_split_a_path_byte_for_byte(self):
        status, out, err = self.quarlen(PATH_SCENE, ["--quiet", "s.qns"])
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(self.files("f"), PATH_FILES)
        full = {n: self.read(n) for n in PATH_FILES + ["before.ppm"]}
        self.assertEqual(len(set(full.values())), len(full))    # every frame its own picture
        # RENDER 'before.ppm' is frame 0, the path frames 1 to 9, the RENDER after it 10.
        for frames, written in [("2-4", PATH_FILES[1:4]), ("9-10", PATH_FILES[8:10]), ("0-1", ["before.ppm"] + PATH_FILES[:1]),
                                ("5", PATH_FILES[4:5])]:
            with self.subTest(frames=frames):
                self.clear("f")
                self.clear("before")
                status, out, err = self.quarlen(PATH_SCENE, ["--quiet", "--frames", frames, "s.qns"])
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(sorted(self.files("f") + self.files("before")), sorted(written))
                for name in written:
                    self.assertEqual(self.read(name), full[name], name)

    def test_keyframe_file_errors_name_the_file_and_its_line(self):
        self.write("flight.qnp", "KEYFRAME 0, 500, 500, 40, 0;\n// two keys at one time\nKEYFRAME 0, 510, 500, 40, 0;\n")
        status, out, err = self.quarlen("RENDERPORT 8, 6;\nLOADPATH 'flight.qnp';\nFLY 2;\n")
        self.assertEqual(status, 3)
        self.assertIn("flight.qnp:3:10: error: KEYFRAME at time 0 is not after the previous key's time 0", err)
        self.assertIn("s.qns:3:1: error: FLY needs a path of at least two keys, and it has 1", err)
        status, out, err = self.quarlen("LOADPATH 'none.qnp';\n")
        self.assertEqual(status, 2)
        self.assertIn("none.qnp", err)


class Supersampling(Scratch):
    def test_same_bytes_on_every_thread_count(self):
        script = ("SETSEED 3; RENDERPORT 50, 30; FOV_H 1.25; FOGCOLOR 0.8, 0.86, 0.93; FAR 700;\n"
                  "CAMERA 560, 520, 90, -1.3; SUPERSAMPLE 3; RENDER 's.png'; SUPERSAMPLE 2; RENDER 't.ppm';\n")
        pictures = None
        for threads in ["1", "2", "5"]:
            with self.subTest(threads=threads):
                status, out, err = self.quarlen(script, ["--quiet", "--threads", threads, "s.qns"])
                self.assertEqual((status, err), (0, ""))
                these = (self.read("s.png"), self.read("t.ppm"))
                if pictures is None:
                    pictures = these
                self.assertEqual(these, pictures)
        self.assertTrue(pictures[1].startswith(b"P6 50 30 255\n"))

    def test_a_port_over_the_image_limit_at_the_factor_is_refused(self):
        status, out, err = self.quarlen("RENDERPORT 6000, 6000;\nSUPERSAMPLE 4;\n"
                                        "RENDERPORT 8, 6; SUPERSAMPLE 4; RENDER 'a.ppm';\n"
                                        "RENDERPORT 6000, 6000;\nRENDER 'b.ppm';\n", ["--quiet", "s.qns"])
        self.assertEqual(status, 3)
        self.assertIn("s.qns:2:1: error: SUPERSAMPLE 4 over the 6000x6000 port is over the image limit", err)
        self.assertIn("s.qns:5:1: error: SUPERSAMPLE 4 over the 6000x6000 port is over the image limit", err)
        self.assertTrue(os.path.exists(self.path("a.ppm")))
        self.assertFalse(os.path.exists(self.path("b.ppm")))

def main(argv):
    global QUARLEN
    if len(argv) < 2:
        print(__doc__)
        return 2
    QUARLEN = os.path.abspath(argv[1])
    program = unittest.main(argv=[argv[0]] + argv[2:], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
