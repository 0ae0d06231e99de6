#!/usr/bin/python3
"""Hostile inputs and failing surroundings, end to end: scripts that cannot be
read, input that would make the program hold unbounded memory (run under a
memory limit), running out of memory, file names with a NUL byte, a disk that
fills up during a write, and standard output that cannot be written.

usage: robustness_e2e.py QUARLEN [GLVIEWER DDVIEWER] [--sanitized]

--sanitized leaves out the cases that need a memory limit (a sanitizer's
shadow memory does not fit under one).
"""
import os
import re
import resource
import signal
import subprocess
import sys
import threading
import time
import struct
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from scratch_folder import ScratchFolderTest  # noqa: E402

QUARLEN = None
VIEWERS = []
SANITIZED = False
TIMEOUT = 120
MEMORY_LIMIT = 1 << 30      # bytes of address space for the bounded-input cases
BANNER = ["", "Quarlen voxel landscape renderer",
          "version 1.0 - scene scripts in, pictures out; default script default.qns"]


class Run:
    def __init__(self, status, out, err):
        self.status = status
        self.out = out.decode("latin-1")
        self.err = err.decode("latin-1")
        self.lines = self.out.splitlines()

    def __repr__(self):
        return "status %d\n--- stdout (end):\n%s\n--- stderr:\n%s" % (
            self.status, "\n".join(self.lines[-12:]), self.err[-2000:])


def limits(memory=None, file_size=None):
    def apply():
        if memory is not None:
            resource.setrlimit(resource.RLIMIT_AS, (memory, memory))
        if file_size is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)   # a write past the limit fails with EFBIG instead
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size, file_size))
    return apply


def zero_stream(total, chunk):
    """A zlib stream of `total` zero bytes (a multiple of chunk) in a few
    milliseconds: one fully flushed block of chunk zeros, repeated, then an
    empty last block and the checksum (for zeros: n mod 65521 in the high half, 1)."""
    compressor = zlib.compressobj(9)
    first = compressor.compress(bytes(chunk)) + compressor.flush(zlib.Z_FULL_FLUSH)
    again = compressor.compress(bytes(chunk)) + compressor.flush(zlib.Z_FULL_FLUSH)
    return first + again * (total // chunk - 1) + b"\x03\x00" + struct.pack(">I", ((total % 65521) << 16) | 1)


def png_bomb(width, height, colour_type, idat, padding=0):
    """An 8-bit PNG with the given header and image data, and an ancillary chunk
    of `padding` bytes before the data."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + (chunk(b"pdNg", bytes(padding)) if padding else b"") +
            chunk(b"IDAT", idat) + chunk(b"IEND", b""))


class RobustnessTest(ScratchFolderTest):
    PREFIX = "robustness_e2e_"

    def run_program(self, args, stdin=b"", stdout=subprocess.PIPE, preexec=None, cwd=None, program=None):
        proc = subprocess.run([program or QUARLEN] + args, cwd=cwd or self.dir, input=stdin, stdout=stdout,
                              stderr=subprocess.PIPE, timeout=TIMEOUT, preexec_fn=preexec,
                              env=dict(os.environ, DISPLAY=""))
        return Run(proc.returncode, proc.stdout or b"", proc.stderr)

    def quarlen(self, script, **kwargs):
        self.write("s.qns", script)
        return self.run_program(["s.qns"], **kwargs)

    def assertEndsWith(self, run, line_pattern, status):
        """The line, then only the closing banner of the normal shut-down, and the status."""
        self.assertEqual(run.status, status, run)
        self.assertEqual(run.lines[-3:], BANNER[:3], run)
        self.assertRegex(run.lines[-4], line_pattern, run)

    # -- scripts that cannot be read -------------------------------------------------

    def test_a_script_that_cannot_be_read_ends_with_an_io_error(self):
        os.mkdir(self.path("adir"))
        cases = [(QUARLEN, "adir", "Is a directory")] + [(v, "adir", "Is a directory") for v in VIEWERS]
        cases.append((QUARLEN, "/proc/self/mem", "Input/output error"))
        for program, name, reason in cases:
            with self.subTest(program=os.path.basename(program), script=name):
                run = self.run_program([name], program=program)
                self.assertEndsWith(run, r'^Run-time I/O error: cannot read "%s": %s$' % (name, reason), 2)

    def test_standard_input_that_cannot_be_read_ends_with_an_io_error(self):
        os.mkdir(self.path("adir"))
        directory = os.open(self.path("adir"), os.O_RDONLY)
        try:
            proc = subprocess.run([QUARLEN, "-"], cwd=self.dir, stdin=directory, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=TIMEOUT)
        finally:
            os.close(directory)
        run = Run(proc.returncode, proc.stdout, proc.stderr)
        self.assertEndsWith(run, r'^Run-time I/O error: cannot read "standard input": Is a directory$', 2)

    def test_a_byte_that_ends_the_script_is_named_on_standard_error(self):
        cases = [(b"FOGT 1;\nFOGT 2; \xff FOGT 3;\n", "s.qns:2:9: warning: byte 0xFF ends the script here"),
                 (b"FOGT 1;\x00FOGT 3;\n", "s.qns:1:8: warning: byte 0x00 ends the script here"),
                 ("FOGT 3;\n".encode("utf-16"), "s.qns:1:1: warning: byte 0xFF ends the script here")]
        for script, warning in cases:
            with self.subTest(warning=warning):
                run = self.quarlen(script)
                self.assertEqual(run.status, 0, run)
                self.assertEqual(run.err, warning + "; the rest is not read\n")
                self.assertNotIn("int,value=3", run.lines)
                self.assertEqual(run.lines[-3:], BANNER, run)
        run = self.run_program(["-"], stdin=b"FOGT 1;\n\x00")
        self.assertEqual(run.err, "<stdin>:2:1: warning: byte 0x00 ends the script here; the rest is not read\n")
        run = self.quarlen(b"FOGT 1;\n")
        self.assertEqual(run.err, "")

    # -- input that would make the program hold memory without bound ------------------

    def bounded(self):
        if SANITIZED:
            self.skipTest("no memory limit under a sanitizer")
        return limits(memory=MEMORY_LIMIT)

    def test_a_line_without_an_end_is_refused_at_its_bound(self):
        preexec = self.bounded()
        programs = [QUARLEN] + VIEWERS
        for program in programs:
            with self.subTest(program=os.path.basename(program)):
                run = self.run_program(["/dev/zero"], preexec=preexec, program=program)
                self.assertEndsWith(
                    run, r'^Run-time I/O error: cannot read "/dev/zero": a line is longer than 33554432 bytes$', 2)
        run = self.run_program(["-"], stdin=b"FOGT 1;" + b"x" * (40 << 20), preexec=preexec)
        self.assertEndsWith(run, r'^Run-time I/O error: cannot read "standard input": a line is longer than', 2)

    def test_file_name_templates_cannot_multiply_a_name_without_bound(self):
        preexec = self.bounded()
        # Each template places the name 2000 times: the names would grow to gigabytes.
        places = "%x" * 2000
        script = "AT '%s'; OUT AT '%s'; RENDERPORT 4, 4; RENDER '%s';\n" % (places, places, "n" * 2000)
        run = self.quarlen(script, preexec=preexec)
        self.assertEndsWith(run, r'^Run-time I/O error: cannot create ".*": the file name is longer than 4096 bytes$', 2)
        rendering = [l for l in run.lines if l.startswith("Rendering image,name=")]
        self.assertEqual(len(rendering), 1, run)
        self.assertLess(len(rendering[0]), 4200)
        self.assertEqual(os.listdir(self.dir), ["s.qns"])

    def test_a_colour_map_header_field_without_an_end_is_refused(self):
        preexec = self.bounded()
        fifo = self.path("endless.ppm")
        os.mkfifo(fifo)

        def feed():
            try:
                with open(fifo, "wb") as f:
                    f.write(b"P6 ")
                    while True:
                        f.write(b"1" * 65536)
            except (BrokenPipeError, OSError):
                pass
        feeder = threading.Thread(target=feed, daemon=True)
        feeder.start()
        run = self.quarlen("LOADCOLORMAP 'endless.ppm'; FOGT 1;\n", preexec=preexec)
        self.assertIn("Error [No. 1]  :Illegal PBM P6 header: a field longer than 255 bytes or a comment longer than 4096",
                      run.lines, run)
        self.assertIn("int,value=1", run.lines, run)    # the script goes on
        self.assertEqual(run.lines[-3:], BANNER, run)
        feeder.join(timeout=10)

    def test_png_bombs_are_refused_within_a_memory_bound(self):
        # Each PNG declares far more than the bound leaves room for: refused from
        # its header (the wrong kind, or more than its bytes can hold), or read
        # only as far as its data goes, never allocated whole.
        if SANITIZED:
            self.skipTest("no memory limit under a sanitizer")
        heightmap = "LOAD2DHEIGHTFIELD_LANDSCAPE 0, 0, 1, 1, 4, 4, 1, 4, 0, UINT8, 0, 1, 'b.png';\n"
        colormap = "LOADCOLORMAP 'b.png';\n"
        grey = 0
        cases = [
            # 69 bytes declaring a 1 GiB grey picture.
            ("tiny file, huge header", heightmap, png_bomb(65536, 16384, grey, zlib.compress(bytes(100))), 1,
             r'"b\.png" cannot be read as PNG: damaged PNG: 65536 x 16384 pixels declared, more than its 69 bytes'),
            # 512 MiB declared, the file padded to look able to hold it, data for 64 rows.
            ("short data", heightmap,
             png_bomb(16384, 32768, grey, zero_stream(16385 * 64, 16385 * 64), padding=600 << 10), 1,
             r'"b\.png" cannot be read as PNG: damaged PNG: Not enough image data'),
            # A genuine 1 GiB grey zip bomb of 1 MB, refused for its kind before a row is read.
            ("grey zip bomb", colormap, png_bomb(32768, 32768, grey, zero_stream(32769 * 32768, 32769 * 32)), 3,
             r'"b\.png" is a 8-bit grey PNG; a colour map PNG must be 8- or 16-bit RGB'),
        ]
        limit = limits(memory=384 << 20)
        for name, script, data, status, message in cases:
            with self.subTest(case=name):
                self.write("b.png", data)
                self.write("s.qns", script)
                # One thread: the stacks of many would take the room the limit leaves.
                run = self.run_program(["--threads", "1", "s.qns"], preexec=limit)
                self.assertEqual(run.status, status, run)
                self.assertRegex(run.out, r"\n(Error|Warning) \[No\. 1\]  :" + message, run)

    def test_a_port_whose_row_tables_do_not_fit_is_refused_before_allocating(self):
        # The pixels are below the 2 GiB image limit; the tables kept for every
        # row (the light buffer, the sky table, each drawing thread's scratch:
        # about a hundred bytes a row) are not. Refused from the count, at once,
        # whatever the thread count; never a kill by the system.
        preexec = self.bounded()
        for port, threads in [("1, 536870911", "1"), ("1, 200000000", "2"), ("16, 20000000", "7")]:
            with self.subTest(port=port, threads=threads):
                self.write("s.qns", "RENDERPORT %s; FOGT 9;\n" % port)
                run = self.run_program(["--threads", threads, "s.qns"], preexec=preexec)
                width, height = port.split(", ")
                self.assertEndsWith(run, r"^qn\.renderport: a %sx%s port needs \d+ bytes with its per-row tables "
                                         r"for \d+ drawing threads?, more than the 2 GiB image limit$" % (width, height), 1)
                self.assertNotIn("int,value=9", run.lines, run)     # the script stops there

    def test_running_out_of_memory_ends_through_the_shut_down_with_status_6(self):
        preexec = self.bounded()
        # 1.6 GB of picture: below the 2 GiB image limit, above the address space left.
        run = self.quarlen("RENDERPORT 20000, 20000; FOGT 1;\n", preexec=preexec)
        self.assertEqual(run.status, 6, run)
        self.assertEqual(run.lines[-3:], BANNER, run)
        self.assertNotIn("int,value=1", run.lines, run)
        self.assertRegex(run.err, r"^quarlen: out of memory, exiting\n$")

    def test_a_port_beyond_the_image_limit_says_so(self):
        run = self.quarlen("RENDERPORT 30000, 30000;\n")
        self.assertEndsWith(run, r"^qn\.renderport: a 30000x30000 image buffer is larger than the 2 GiB image limit$", 1)

    # -- file names and writes ---------------------------------------------------------

    def test_a_file_name_with_a_nul_byte_is_refused(self):
        self.write("outdir_victim.txt", b"precious")
        for script, verb in [("OUT AT 'outdir_%.ppm'; RENDERPORT 4, 4; RENDER 'victim.txt'#0;", "cannot create"),
                             ("OUT AT 'outdir_%.ppm'; WRITEPARAMS 'victim.txt'#0'x';", "cannot open for appending"),
                             ("IN AT 'outdir_%'; LOADCOLORMAP 'victim.txt'#0;", "cannot open")]:
            with self.subTest(script=script):
                run = self.quarlen(script + "\n")
                self.assertEndsWith(run, r'^Run-time I/O error: %s "outdir_victim\.txt#0.*": '
                                         r'the file name contains a NUL byte$' % verb, 2)
                self.assertEqual(self.read("outdir_victim.txt"), b"precious")
                self.assertEqual(sorted(os.listdir(self.dir)), ["outdir_victim.txt", "s.qns"])

    def check_failed_write_keeps_the_earlier_file(self, folder, preexec=None):
        earlier = b"P6 1 1 255\n\x01\x02\x03"
        target = os.path.join(folder, "view.ppm")
        with open(target, "wb") as f:
            f.write(earlier)
        script = "OUT AT '%s/%%.ppm'; RENDERPORT 320, 240; RENDER 'view';\n" % folder
        run = self.quarlen(script, preexec=preexec)
        self.assertEndsWith(run, r'^Run-time I/O error: cannot write "%s": ' % re.escape(target), 2)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), earlier)
        self.assertEqual(os.listdir(folder), ["view.ppm"])      # no temporary file left behind
        # With room again the picture replaces the earlier file whole.
        run = self.quarlen(script.replace("320, 240", "8, 6"))
        self.assertEqual(run.status, 0, run)
        with open(target, "rb") as f:
            self.assertEqual(len(f.read()), len(b"P6 8 6 255\n") + 8 * 6 * 3)
        self.assertEqual(os.listdir(folder), ["view.ppm"])

    def test_a_write_that_fails_at_the_file_size_limit_keeps_the_earlier_file(self):
        folder = self.path("out")
        os.mkdir(folder)
        self.check_failed_write_keeps_the_earlier_file(folder, preexec=limits(file_size=64 * 1024))

    def test_a_full_disk_keeps_the_earlier_file(self):
        folder = self.path("small")
        os.mkdir(folder)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=128k", "tmpfs", folder],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        if not mounted:
            self.skipTest("a small tmpfs cannot be mounted here")
        try:
            self.check_failed_write_keeps_the_earlier_file(folder)
        finally:
            subprocess.run(["umount", folder])

    def test_appending_keeps_the_file_whole_and_its_mode(self):
        self.write("params.txt", b"FOGT 1;\r\n")
        os.chmod(self.path("params.txt"), 0o640)
        run = self.quarlen("WRITEPARAMS 'params.txt';\n")
        self.assertEqual(run.status, 0, run)
        text = self.read("params.txt")
        self.assertTrue(text.startswith(b"FOGT 1;\r\n") and len(text) > 20, text)
        self.assertEqual(os.stat(self.path("params.txt")).st_mode & 0o777, 0o640)
        self.assertEqual(sorted(os.listdir(self.dir)), ["params.txt", "s.qns"])

    def test_a_symbolic_link_stays_a_link(self):
        os.mkdir(self.path("real"))
        os.symlink("real/picture.ppm", self.path("link.ppm"))
        self.write("real/picture.ppm", b"old")
        run = self.quarlen("RENDERPORT 2, 2; RENDER 'link.ppm';\n")
        self.assertEqual(run.status, 0, run)
        self.assertTrue(os.path.islink(self.path("link.ppm")))
        self.assertEqual(self.read("real/picture.ppm")[:2], b"P6")

    def test_a_dangling_link_is_written_through_and_a_loop_is_refused(self):
        # As a plain open would: a link to a missing file makes that file (also
        # through a chain of links, and for appending), a loop fails with the
        # system's error and status 2; the links stay links, no temporary is left.
        os.mkdir(self.path("real"))
        os.mkdir(self.path("links"))
        os.symlink("../real/new.ppm", self.path("links/dangling.ppm"))
        os.symlink("links/dangling.ppm", self.path("chain.ppm"))
        os.symlink(os.path.join(self.dir, "real", "abs.ppm"), self.path("absolute.ppm"))
        os.symlink("real/params.txt", self.path("params.txt"))
        os.symlink("nofolder/x.ppm", self.path("nofolder.ppm"))
        os.symlink("loop2.ppm", self.path("loop1.ppm"))
        os.symlink("loop1.ppm", self.path("loop2.ppm"))
        os.symlink("self.ppm", self.path("self.ppm"))
        links = sorted(n for n in os.listdir(self.dir) if os.path.islink(self.path(n)))
        written = [("links/dangling.ppm", "real/new.ppm", "RENDER"), ("chain.ppm", "real/new.ppm", "RENDER"),
                   ("absolute.ppm", "real/abs.ppm", "RENDER"), ("params.txt", "real/params.txt", "WRITEPARAMS")]
        for name, target, command in written:
            with self.subTest(name=name):
                if os.path.exists(self.path(target)):
                    os.remove(self.path(target))
                run = self.quarlen("RENDERPORT 2, 2; %s '%s';\n" % (command, name))
                self.assertEqual(run.status, 0, run)
                text = self.read(target)
                self.assertTrue(text.startswith(b"P6") if command == "RENDER" else b"fogt" in text, run)
        refused = [("loop1.ppm", "Too many levels of symbolic links"),
                   ("self.ppm", "Too many levels of symbolic links"),
                   ("nofolder.ppm", "No such file or directory")]
        for name, reason in refused:
            for command in ("RENDER", "WRITEPARAMS"):
                with self.subTest(name=name, command=command):
                    run = self.quarlen("RENDERPORT 2, 2; %s '%s';\n" % (command, name))
                    self.assertEqual(run.status, 2, run)
                    what = "cannot create" if command == "RENDER" else "cannot open for appending"
                    self.assertIn('%s "%s": %s' % (what, name, reason), run.out, run)
                    self.assertIn('s.qns:1:18: error: %s "%s": %s\n' % (what, name, reason), run.err, run)
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if os.path.islink(self.path(n))), links)
        self.assertEqual(sorted(os.listdir(self.path("real"))), ["abs.ppm", "new.ppm", "params.txt"])
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".qn-")], [])

    def test_a_hard_link_is_split(self):
        # The picture is renamed over the name written; another name of the
        # earlier file keeps the earlier bytes (the guide says so).
        self.write("picture.ppm", b"old")
        os.link(self.path("picture.ppm"), self.path("other.ppm"))
        run = self.quarlen("RENDERPORT 2, 2; RENDER 'picture.ppm';\n")
        self.assertEqual(run.status, 0, run)
        self.assertEqual(self.read("picture.ppm")[:2], b"P6")
        self.assertEqual(self.read("other.ppm"), b"old")

    def test_a_stop_signal_while_a_picture_is_written_leaves_no_temporary_file(self):
        # A farm cancelling a job: the picture under way is dropped, the earlier
        # file stays, the status says which signal, and no .qn-* file is left.
        # The signal comes once the temporary file exists (a large PNG takes a
        # second or more to encode); should the write still win the race, the
        # picture must then be whole.
        self.write("s.qns", "RENDERPORT 3000, 2000;\nRENDER 'p.png';\n")
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                self.write("p.png", b"earlier")
                proc = subprocess.Popen([QUARLEN, "--quiet", "s.qns"], cwd=self.dir, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, env=dict(os.environ, DISPLAY=""))
                deadline = time.time() + TIMEOUT
                while proc.poll() is None and time.time() < deadline:
                    if any(n.startswith(".qn-") for n in os.listdir(self.dir)):
                        break
                    time.sleep(0.005)
                proc.send_signal(sig)
                err = proc.communicate(timeout=TIMEOUT)[1].decode("latin-1")
                self.assertEqual(sorted(os.listdir(self.dir)), ["p.png", "s.qns"])
                self.assertEqual((proc.returncode, err), (128 + sig, "quarlen: stopped by signal %d\n" % sig))
                picture = self.read("p.png")
                self.assertTrue(picture == b"earlier" or picture.endswith(b"IEND\xaeB`\x82"), picture[:16])

    # -- standard output -----------------------------------------------------------------

    def test_standard_output_that_cannot_be_written_ends_with_status_2(self):
        self.write("s.qns", "FOGT 1;\n")
        with open("/dev/full", "wb") as full:
            run = self.run_program(["s.qns"], stdout=full)
        self.assertEqual(run.status, 2, run)
        self.assertRegex(run.err, r"^quarlen: cannot write standard output(: No space left on device)?\n$")

        proc = subprocess.run("exec %s s.qns >&-" % QUARLEN, shell=True, cwd=self.dir, stderr=subprocess.PIPE,
                              timeout=TIMEOUT)
        self.assertEqual(proc.returncode, 2, proc.stderr)
        self.assertEqual(proc.stderr.decode(), "quarlen: standard output is closed\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["s.qns"])

    def test_ddviewer_that_never_gets_a_video_mode_ends_with_status_1(self):
        if not VIEWERS:
            self.skipTest("the viewers are not built")
        self.write("s.qns", "FOGT 1;\n")
        # No display here: a chosen mode cannot be set and the menu comes again.
        missing = "ddviewer: no video mode was chosen before the end of the input\n"
        for menu_input, status in [(b"", 1), (b"1\n", 1), (b"1\nq\n", 0)]:
            with self.subTest(menu_input=menu_input):
                run = self.run_program(["s.qns"], stdin=menu_input, program=VIEWERS[1])
                self.assertEqual(run.status, status, run)
                self.assertEqual(missing in run.err, status == 1, run)
                self.assertIn("int,value=1", run.lines, run)
                self.assertEqual(run.lines[-3:], BANNER, run)
                log = self.read("log.txt").decode("latin-1").splitlines()
                self.assertTrue(log[-1].endswith(" normally terminated."), log)

    def test_a_stop_signal_while_a_viewer_reads_its_script_ends_through_the_shut_down(self):
        if not VIEWERS:
            self.skipTest("the viewers are not built")
        fifo = self.path("s.qns")
        for program in VIEWERS:
            for sig in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(program=os.path.basename(program), signal=sig.name):
                    os.mkfifo(fifo)
                    proc = subprocess.Popen([program, "s.qns"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                            env=dict(os.environ, DISPLAY=""))
                    with open(fifo, "wb") as script:    # opens once the viewer reads the script
                        script.write(b"FOGT 1;\n")
                        script.flush()
                        time.sleep(0.5)                 # the viewer waits for more of the script
                        proc.send_signal(sig)
                    out, err = proc.communicate(timeout=TIMEOUT)
                    os.unlink(fifo)
                    run = Run(proc.returncode, out, err)
                    self.assertEqual(run.status, 128 + sig, run)
                    self.assertIn("%s: stopped by signal %d\n" % (os.path.basename(program), sig), run.err)
                    self.assertIn("int,value=1", run.lines, run)
                    self.assertEqual(run.lines[-3:], BANNER, run)

    def test_a_failed_run_keeps_its_own_status_when_output_also_fails(self):
        self.write("s.qns", "RENDERPORT 4, 2; OUT AT 'no_such_folder/%'; RENDER 'x';\n")
        with open("/dev/full", "wb") as full:
            run = self.run_program(["s.qns"], stdout=full)
        self.assertEqual(run.status, 2, run)


def main(argv):
    global QUARLEN, VIEWERS, SANITIZED
    args = [a for a in argv[1:] if a != "--sanitized"]
    SANITIZED = len(args) != len(argv) - 1
    if len(args) not in (1, 3):
        print(__doc__)
        return 2
    QUARLEN = os.path.abspath(args[0])
    VIEWERS = [os.path.abspath(a) for a in args[1:]]
    result = unittest.main(argv=[argv[0], "-v"], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
