"""Films end to end: camera paths flown by the built quarlen program in a
scratch folder, split into frame ranges, read from keyframe files.

usage: film_e2e.py path/to/quarlen
"""
import json
import os
import pty
import select
import shutil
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

PROGRESS_SCENE = """RENDERPORT 16, 12; OUT AT 'p%.ppm';
KEYFRAME 0, 500, 500, 40, 0; KEYFRAME 2, 520, 500, 45, 1;
FLY 6;
RENDER 'last.png';
"""


class Progress(Scratch):
    def run_on_terminal(self, args):
        """quarlen with standard error on a pseudo-terminal (standard output a
        pipe); the status and all the terminal saw."""
        self.write("s.qns", PROGRESS_SCENE)
        master, slave = pty.openpty()
        process = subprocess.Popen([QUARLEN] + args + ["s.qns"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=slave)
        os.close(slave)
        seen = b""
        while True:
            ready, _, _ = select.select([master], [], [], 60)
            if not ready:
                process.kill()
                self.fail("no end of output from quarlen on a terminal")
            try:
                chunk = os.read(master, 4096)
            except OSError:        # the terminal's other end closed
                break
            if not chunk:
                break
            seen += chunk
        os.close(master)
        return process.wait(timeout=60), seen.decode("latin-1")

    def test_line_on_a_terminal_redrawn_in_place_and_erased_at_the_end(self):
        status, seen = self.run_on_terminal([])
        self.assertEqual(status, 0, seen)
        self.assertIn("\rframe 6/6  ", seen)            # the path's frames of its total
        self.assertRegex(seen, r"\rframe \d/6  \d+\.\d frames/s  \d+:\d\d left\x1b\[K")
        self.assertNotIn("\n", seen.replace("\r\n", ""))  # never a new line of its own
        self.assertTrue(seen.endswith("\r\x1b[K"), repr(seen[-40:]))

    def test_quiet_drops_it_on_a_terminal_and_progress_forces_it(self):
        status, seen = self.run_on_terminal(["--quiet"])
        self.assertEqual((status, seen), (0, ""))
        status, seen = self.run_on_terminal(["--quiet", "--progress"])
        self.assertIn("frame 6/6", seen)

    def test_no_line_into_a_pipe_unless_asked(self):
        status, out, err = self.quarlen(PROGRESS_SCENE)
        self.assertEqual((status, err), (0, ""))
        status, out, err = self.quarlen(PROGRESS_SCENE, ["--progress", "s.qns"])
        self.assertEqual(status, 0)
        self.assertIn("\rframe 6/6", err)
        self.assertTrue(err.endswith("\r\x1b[K"))

    def test_stats_lines_parse_as_json_one_per_picture_written(self):
        status, out, err = self.quarlen(PROGRESS_SCENE, ["--quiet", "--threads", "3", "--frames", "2-", "--stats",
                                                         "stats.json", "s.qns"])
        self.assertEqual((status, err), (0, ""))
        with open(self.path("stats.json"), encoding="utf-8") as f:
            lines = [json.loads(line) for line in f]
        self.assertEqual([line["index"] for line in lines], [2, 3, 4, 5, 6])
        self.assertEqual([line["file"] for line in lines], ["p2.ppm", "p3.ppm", "p4.ppm", "p5.ppm", "plast.png.ppm"])
        for line in lines:
            self.assertEqual((line["width"], line["height"], line["threads"]), (16, 12, 3))
            self.assertEqual(line["bytes"], os.path.getsize(self.path(line["file"])))
            self.assertGreater(line["ms"], 0)
        status, out, err = self.quarlen(PROGRESS_SCENE, ["--stats", "no/such/folder.json", "s.qns"])
        self.assertEqual(status, 64)
        self.assertIn("--stats no/such/folder.json", err)


VIDEO_SCENE = """SETSEED 3; RENDERPORT 65, 41; FOV_H 1.25; FAR 500; FOGCOLOR 0.8, 0.86, 0.93; FOGDT 0;
KEYFRAME 0, 560, 520, 90, -1.3; KEYFRAME 1, 600, 540, 95, -1.9, -5;
CAMERA 560, 520, 90, -1.3; RENDER 'first.png';
FRAMERATE 12;
FLY %d, '%s';
"""


def probe(path):
    """codec, width, height, frame rate, frames counted by decoding."""
    result = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                             "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of", "json", path],
                            stdout=subprocess.PIPE, check=True, timeout=120)
    stream = json.loads(result.stdout)["streams"][0]
    return (stream["codec_name"], stream["width"], stream["height"], stream["r_frame_rate"],
            int(stream["nb_read_frames"]))


class Video(Scratch):
    def test_each_container_holds_the_frames_at_the_rate(self):
        cases = [("fly.mp4", ("h264", 64, 40, "12/1", 9)),      # odd sizes cropped to even for yuv420p
                 ("fly.webm", ("vp9", 65, 41, "12/1", 9)),
                 ("fly.mkv", ("ffv1", 65, 41, "12/1", 9)),
                 ("fly.gif", ("gif", 65, 41, None, 9))]            # delays in hundredths: no exact 12
        for name, expected in cases:
            with self.subTest(name=name):
                status, out, err = self.quarlen(VIDEO_SCENE % (9, name), ["--quiet", "s.qns"])
                self.assertEqual((status, err), (0, ""))
                found = probe(self.path(name))
                if expected[3] is None:
                    found = found[:3] + (None,) + found[4:]
                self.assertEqual(found, expected)
                self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".qn-")], [])

    def test_command_line_rate_wins(self):
        status, out, err = self.quarlen(VIDEO_SCENE % (3, "r.mkv"), ["--quiet", "--framerate", "25", "s.qns"])
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(probe(self.path("r.mkv"))[3:], ("25/1", 3))

    def test_lossless_first_frame_is_the_png(self):
        from PIL import Image
        status, out, err = self.quarlen(VIDEO_SCENE % (4, "lossless.mkv"), ["--quiet", "s.qns"])
        self.assertEqual((status, err), (0, ""))
        decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", self.path("lossless.mkv"), "-frames:v", "1",
                                  "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"], stdout=subprocess.PIPE,
                                 check=True, timeout=120).stdout
        with Image.open(self.path("first.png")) as png:
            self.assertEqual(png.size, (65, 41))
            self.assertEqual(decoded, png.convert("RGB").tobytes())

    def test_missing_or_failing_ffmpeg_ends_with_its_reason_and_leaves_no_file(self):
        # One ffmpeg reads every frame and then fails, one fails at once.
        fakes = {"late": "/bin/cat >/dev/null\n", "early": ""}
        for fake, start in fakes.items():
            os.mkdir(self.path(fake))
            with open(os.path.join(self.path(fake), "ffmpeg"), "w") as f:
                f.write("#!/bin/sh\n" + start + "echo 'first complaint' >&2\necho 'Unknown encoder libx264' >&2\n"
                        "exit 1\n")
            os.chmod(os.path.join(self.path(fake), "ffmpeg"), 0o755)
        self.write("s.qns", VIDEO_SCENE % (40, "fail.mp4"))
        cases = [(self.path("late"), 'cannot write "fail.mp4": ffmpeg failed: Unknown encoder libx264'),
                 (self.path("early"), 'cannot write "fail.mp4": ffmpeg stopped reading frames: Unknown encoder libx264'),
                 (self.path("nothing-here"), 'cannot create "fail.mp4": the ffmpeg program is not installed')]
        for path, message in cases:
            with self.subTest(path=path):
                env = dict(os.environ, PATH=path)
                result = subprocess.run([QUARLEN, "--quiet", "s.qns"], cwd=self.dir, env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, timeout=120)
                self.assertEqual(result.returncode, 2)
                self.assertIn("s.qns:5:1: error: " + message, result.stderr.decode())
                self.assertFalse(os.path.exists(self.path("fail.mp4")))
                self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".qn-")], [])


class FilmScene(Scratch):
    def test_the_demo_film_scene_writes_its_preview_and_its_film(self):
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
        for folder in ("maps", "scenes"):
            shutil.copytree(os.path.join(root, folder), self.path(folder))
        os.mkdir(self.path("out"))
        # Two frames of each video: the preview's first two, the film's first two.
        for frames, name, expected in [("0-1", "film-preview.gif", ("gif", 240, 136, 2)),
                                       ("50-51", "film.mp4", ("h264", 1280, 720, 2))]:
            with self.subTest(name=name):
                result = subprocess.run([QUARLEN, "--quiet", "--frames", frames, "scenes/film.qns"], cwd=self.dir,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(os.listdir(self.path("out")), [name])
                found = probe(self.path(os.path.join("out", name)))
                self.assertEqual(found[:3] + found[4:], expected)
                os.remove(self.path(os.path.join("out", name)))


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
