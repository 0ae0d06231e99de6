#!/usr/bin/python3
"""End-to-end tests of glviewer.

    glviewer_e2e.py window     GLVIEWER QUARLEN   the window under a virtual X server, driven by real X events
    glviewer_e2e.py nodisplay  GLVIEWER QUARLEN   start-up paths that need no display (usage, scripts, no display)
    glviewer_e2e.py console    GLVIEWER QUARLEN   console runs ended by Ctrl-D and Ctrl-Z at a terminal, a console RENDERPORT
    glviewer_e2e.py console_stop GLVIEWER QUARLEN a missing file and a fatal error end only their console run;
                                                  keys typed in the window meanwhile never act
    glviewer_e2e.py features   GLVIEWER QUARLEN   F1 overlay, titles, --size and -geometry, --quiet
    glviewer_e2e.py view       GLVIEWER QUARLEN   speed keys, the pitch limit, full screen, the overlay at 320x240
    glviewer_e2e.py screenshot GLVIEWER QUARLEN   p's PNG against quarlen's RENDER, numbering, --screenshots
    glviewer_e2e.py record     GLVIEWER QUARLEN   v's keyframe file flown by quarlen's FLY, exact at the keys
    glviewer_e2e.py pitch      GLVIEWER QUARLEN   pitch keys and wheel against quarlen's HORIZON pictures
    glviewer_e2e.py steer      GLVIEWER QUARLEN   a held pointer turns by the time held at two very different frame rates
    glviewer_e2e.py fps        GLVIEWER QUARLEN   frames per second and processor time per frame at 500x500 and
                                                  1280x1024 (a measurement, not a test)

The window test runs a start-up script that places the camera and stops the fog
clock, so every frame is the same picture; it checks that the window shows
exactly what `quarlen` renders to a file from the same script, drives the camera
with keys, a mouse drag and console statements typed after Enter, and ends with
Esc and the closing banner; then the same picture through the glDrawPixels path
that a context without framebuffer objects takes, and in a window resized while
it runs, on both paths. Every wait polls with a generous time limit, so a
loaded machine only makes the test slower.
"""

import math
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

from PIL import Image

WAIT = float(os.environ.get("QN_E2E_WAIT", "240"))  # seconds allowed for any one thing to happen

CAMERA = (300.5, 200.25, 60.0, 0.7)


def scene(size=(500, 500), extra=""):
    """The start-up script: a fixed camera and a still fog clock, so every frame
    is the same picture; `extra` statements come before the RENDER of ref.ppm."""
    return ("CAMERA %s, %s, %s, %s;\n"
            "FAR 128;\n"
            "FOGDT 0;\n"
            "RENDERPORT %d, %d;\n" % (CAMERA + size)
            + extra
            + "RENDER 'ref.ppm';\n")


SCRIPT = scene()
FRAME = "redrawing..."
PROMPT = 'Enter "#eof" to close input'


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def poll(what, predicate, timeout=WAIT):
    """Polls predicate until it returns a true value; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(0.05)


def masked(lines):
    """The lines with the per-frame tick counts, which differ from run to run, blanked."""
    return [re.sub(r"\d+", "N", line) if line.startswith("Clocks per frame:") else line for line in lines]


STARTED = []  # every Program, in the order started


class Program:
    """A running program whose standard output is collected line by line."""

    def __init__(self, argv, cwd, env, terminal=False):
        """terminal: standard input is a pseudo-terminal, where Ctrl-D ends one read
        and later reads still work, as at a real terminal."""
        self.lines = []
        self.errors = []
        self.lock = threading.Lock()
        self.terminal = None
        stdin = subprocess.PIPE
        if terminal:
            self.terminal, slave = os.openpty()
            attributes = termios.tcgetattr(slave)
            attributes[3] &= ~(termios.ECHO | termios.ISIG)  # no echo to drain; Ctrl-Z is a plain byte
            attributes[3] |= termios.ICANON
            termios.tcsetattr(slave, termios.TCSANOW, attributes)
            stdin = slave
        self.proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=stdin,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if terminal:
            os.close(slave)
        self.readers = [threading.Thread(target=self._read, args=(self.proc.stdout, self.lines), daemon=True),
                        threading.Thread(target=self._read, args=(self.proc.stderr, self.errors), daemon=True)]
        for reader in self.readers:
            reader.start()
        STARTED.append(self)

    def _read(self, stream, into):
        for raw in stream:
            with self.lock:
                into.append(raw.decode("latin-1").rstrip("\r\n"))

    def snapshot(self):
        with self.lock:
            return list(self.lines)

    def count(self, text):
        with self.lock:
            return sum(1 for line in self.lines if line == text)

    def wait_line(self, what, predicate, start=0):
        """Index of the first line at or after start for which predicate holds."""
        def found():
            with self.lock:
                for i in range(start, len(self.lines)):
                    if predicate(self.lines[i]):
                        return i + 1
            check(self.proc.poll() is None, "the program ended with status %s while waiting for %s"
                  % (self.proc.poll(), what))
            return 0
        return poll(what, found) - 1

    def wait_frames(self, n):
        target = self.count(FRAME) + n
        poll("%d more frames" % n, lambda: self.count(FRAME) >= target or self.proc.poll() is not None)
        check(self.proc.poll() is None, "glviewer ended early with status %s" % self.proc.poll())

    def send(self, text):
        if self.terminal is not None:
            os.write(self.terminal, text.encode("latin-1"))
            return
        self.proc.stdin.write(text.encode("latin-1"))
        self.proc.stdin.flush()

    def finish(self, timeout=WAIT):
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end")
        for reader in self.readers:
            reader.join(10)
        return status

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def dump(self):
        with self.lock:
            tail = self.lines[-60:]
            errors = self.errors[-40:]
        return "--- last standard output lines:\n%s\n--- standard error:\n%s" % ("\n".join(tail), "\n".join(errors))


class VirtualDisplay:
    """An Xvfb server that picks a free display number itself (-displayfd), so
    that several tests may start servers at the same time without a race.

    A test runs in `with VirtualDisplay(scratch) as display:`. If the block
    fails, the output of the last program started in it (and of any still
    running) is printed; at its end, every program started in it is stopped,
    then the server."""

    def __init__(self, folder):
        self.log = open(os.path.join(folder, "xvfb.log"), "wb")
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp"],
                                     pass_fds=[write_end], stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        os.close(write_end)
        text = b""
        deadline = time.monotonic() + WAIT
        while not text.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            check(remaining > 0 and self.proc.poll() is None, "Xvfb did not start")
            ready, _, _ = select.select([read_end], [], [], min(remaining, 1.0))
            if ready:
                chunk = os.read(read_end, 64)
                check(chunk, "Xvfb did not report its display")
                text += chunk
        os.close(read_end)
        self.name = ":" + text.decode().strip()

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.name
        env.pop("XAUTHORITY", None)
        # In a sanitizer build, the Mesa driver that GLX loads and unloads leaves
        # blocks whose origin can no longer be named, so no suppression can match
        # them; leak checking stays with the unit tests, every other check stays on.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        return env

    def __enter__(self):
        self.first_program = len(STARTED)
        return self

    def __exit__(self, kind, error, trace):
        programs = STARTED[self.first_program:]
        if isinstance(error, Exception):
            for program in programs:
                if program is programs[-1] or program.proc.poll() is None:
                    print(program.dump())
        for program in programs:
            program.stop()
        self.stop()
        return False

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


def x_tool(env, *argv, timeout=WAIT):
    result = subprocess.run(list(argv), env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    check(result.returncode == 0, "%s failed: %s" % (" ".join(argv), result.stderr.decode(errors="replace")))
    return result.stdout.decode()


def wait_windows_gone(env):
    """Waits until no window of a stopped viewer is left, so that the next viewer's is the one found."""
    poll("the viewer's window to go", lambda: subprocess.run(["xdotool", "search", "--name", "^Quarlen"], env=env,
                                                             stdout=subprocess.DEVNULL,
                                                             stderr=subprocess.DEVNULL).returncode != 0)


def capture(env, window, path):
    x_tool(env, "import", "-silent", "-window", window, path)
    return Image.open(path).convert("RGB")


def make_folders(scratch):
    """Empty folders for the headless reference run and for the viewer."""
    folders = os.path.join(scratch, "batch"), os.path.join(scratch, "view")
    for folder in folders:
        os.mkdir(folder)
    return folders


def run_quarlen(quarlen, folder, script=SCRIPT, size=(500, 500)):
    """Runs the start-up script headless; its RENDER gives the reference picture."""
    with open(os.path.join(folder, "start.qns"), "w") as f:
        f.write(script)
    result = subprocess.run([quarlen, "start.qns"], cwd=folder, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT)
    check(result.returncode == 0, "quarlen ended with status %d" % result.returncode)
    lines = result.stdout.decode("latin-1").splitlines()
    picture = Image.open(os.path.join(folder, "ref.ppm")).convert("RGB")
    check(picture.size == size, "quarlen's picture is %s" % (picture.size,))
    return lines, picture


def reference_picture(quarlen, scratch, name, size=(500, 500), extra=""):
    """quarlen's picture of the scene at `size` with `extra` statements, made in a folder of its own."""
    folder = os.path.join(scratch, name)
    os.mkdir(folder)
    return run_quarlen(quarlen, folder, scene(size, extra), size)[1]


def differences(a, b):
    """Pixels at which two pictures differ, and the largest channel difference."""
    pa, pb = a.load(), b.load()
    where = []
    largest = 0
    for y in range(a.size[1]):
        for x in range(a.size[0]):
            if pa[x, y] != pb[x, y]:
                where.append((x, y))
                largest = max(largest, max(abs(p - q) for p, q in zip(pa[x, y], pb[x, y])))
    return where, largest


def read_camera(path):
    """The camera of the last block that WRITEPARAMS appended to the file."""
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    blocks = re.findall(r"^camera (.*);\r$", text, re.M)
    check(blocks, "no camera line in %s:\n%s" % (path, text))
    return [float(v) for v in blocks[-1].split(",")]


def start_viewer(glviewer, folder, env, terminal=False, args=(), script=SCRIPT, frames=3):
    """glviewer on the scene with `args` before the script name; waits for its
    window and `frames` frames (a --quiet viewer counts none). Call it inside a
    VirtualDisplay block, which shows its output and stops it if anything fails."""
    with open(os.path.join(folder, "start.qns"), "w") as f:
        f.write(script)
    viewer = Program([glviewer] + list(args) + ["start.qns"], folder, env, terminal)
    at = viewer.wait_line('"entering glut main loop"',
                          lambda line: line == "entering glut main loop" or line.startswith("glviewer: "))
    check(viewer.snapshot()[at] == "entering glut main loop", viewer.snapshot()[at])
    # The title starts as "Quarlen" and goes on with the status from the first frame on.
    window = x_tool(env, "xdotool", "search", "--sync", "--name", "^Quarlen").split()[0]
    viewer.wait_frames(frames)
    return viewer, window


def test_window(glviewer, quarlen, scratch):
    batch_folder, view_folder = make_folders(scratch)
    batch_lines, reference = run_quarlen(quarlen, batch_folder)

    with VirtualDisplay(scratch) as display:
        env = display.env()
        viewer, window = start_viewer(glviewer, view_folder, env)
        geometry = x_tool(env, "xdotool", "getwindowgeometry", window)
        check("500x500" in geometry, "window geometry: %s" % geometry)

        # 1. The window shows the engine's picture: the same pixels as quarlen's RENDER.
        shown = capture(env, window, os.path.join(scratch, "shown.ppm"))
        where, largest = differences(shown, reference)
        check(not where, "window differs from the rendered file at %d pixels (first %s, largest difference %d)"
              % (len(where), where[:5], largest))
        with open(os.path.join(view_folder, "ref.ppm"), "rb") as a, \
                open(os.path.join(batch_folder, "ref.ppm"), "rb") as b:
            check(a.read() == b.read(), "the viewer's script phase rendered another file than quarlen")

        # 2. A button held at the window centre drags by (0, 0): the same picture,
        #    plus the four white pixels of the cross around the centre.
        cross = [(250, 249), (249, 250), (251, 250), (250, 251)]
        check(any(reference.getpixel(p) != (255, 255, 255) for p in cross),
              "the scene is white around the centre; the cross would not show")
        x_tool(env, "xdotool", "mousemove", "--window", window, "250", "250")
        x_tool(env, "xdotool", "windowfocus", "--sync", window)
        x_tool(env, "xdotool", "mousedown", "1")
        viewer.wait_frames(3)
        held = capture(env, window, os.path.join(scratch, "held.ppm"))
        where, _ = differences(held, reference)
        check(all(p in cross for p in where), "while held, pixels outside the cross changed: %s" % where[:8])
        check(all(held.getpixel(p) == (255, 255, 255) for p in cross),
              "the cross is not white: %s" % [held.getpixel(p) for p in cross])

        # 3. Dragged above the centre (fx = 0, fy = 0.1) the camera flies forward
        #    one cell per tenth of a second held, whatever the frame rate.
        x_tool(env, "xdotool", "mousemove", "--window", window, "250", "225")
        moved_at = time.monotonic()
        viewer.wait_frames(3)
        time.sleep(1.0)
        released_at = time.monotonic()
        x_tool(env, "xdotool", "mouseup", "1")
        held = time.monotonic() - moved_at, released_at - moved_at  # bounds of the time held away from the centre
        viewer.wait_frames(3)
        moved = capture(env, window, os.path.join(scratch, "moved.ppm"))
        check(differences(moved, reference)[0], "the drag did not move the camera")

        # 4. Keys: Up twice (0.8 cells forward each), then Left (5 degrees).
        x_tool(env, "xdotool", "key", "--delay", "50", "Up", "Up", "Left")
        viewer.wait_frames(2)

        # 5. Enter: statements from standard input up to "#eof"; the first saves the
        #    camera, the second puts it back where the script had it.
        before = len(viewer.snapshot())
        x_tool(env, "xdotool", "key", "Return")
        prompt = viewer.wait_line("the console prompt", lambda line: line == PROMPT, before)
        frames_at_prompt = viewer.count(FRAME)
        time.sleep(1.0)
        check(viewer.count(FRAME) == frames_at_prompt, "frames were drawn during the console run")
        viewer.send("WRITEPARAMS 'cam.qns';\nCAMERA %s, %s, %s, %s;\n#eof\n" % CAMERA)
        viewer.wait_line("the console run's statistics", lambda line: line == "Statistics:", prompt)
        viewer.wait_frames(3)

        x, y, z, heading, far = read_camera(os.path.join(view_folder, "cam.qns"))
        x0, y0, z0, h0 = CAMERA
        forward = -(x - x0) * math.sin(h0) + (y - y0) * math.cos(h0)
        sideways = (x - x0) * math.cos(h0) + (y - y0) * math.sin(h0)
        drag = forward - 1.6
        check(abs(sideways) < 1e-2, "sideways drift %g" % sideways)
        # The viewer sees the motion and the release between frames: allow a
        # quarter of a second at either end.
        check(10 * (held[1] - 0.25) <= drag <= 10 * (held[0] + 0.25),
              "forward by %g cells: not 1.6 from the keys plus 10 cells a second held %.2f..%.2f s"
              % (forward, held[1], held[0]))
        check(abs(heading - (h0 + 0.08726646259971647)) < 1e-5, "heading %r after Left" % heading)
        check(z == z0 and far == 128.0, "height %r, far %r" % (z, far))

        back = capture(env, window, os.path.join(scratch, "back.ppm"))
        where, largest = differences(back, reference)
        check(not where, "after CAMERA on the console the window differs at %d pixels (largest %d)"
              % (len(where), largest))

        # 6. Esc: the closing banner, its wait for one line, exit status 0.
        x_tool(env, "xdotool", "key", "Escape")
        banner = batch_lines[-3:]
        check(banner[0] == "" and banner[1] and banner[2], "quarlen's closing banner: %s" % banner)
        poll("the closing banner", lambda: viewer.snapshot()[-3:] == banner or viewer.proc.poll() is not None)
        time.sleep(0.5)
        check(viewer.proc.poll() is None, "glviewer did not wait for a line after its closing banner")
        viewer.send("\n")
        status = viewer.finish()
        check(status == 0, "glviewer ended with status %d" % status)
        lines = viewer.snapshot()
        check(lines[-4] == FRAME, "after Esc, %r came before the closing banner" % lines[-4])

        # 7. The standard output sequence.
        #    Up to the window phase the viewer prints what quarlen prints before its
        #    closing banner: the start-up traces, the opening banner, the script run.
        check(lines[-3:] == banner, "closing banner %s, expected %s" % (lines[-3:], banner))
        events = lines.index("initializing events")
        check(lines[events + 1] == "entering glut main loop", "line after 'initializing events': %r"
              % lines[events + 1])
        check(masked(lines[:events]) == masked(batch_lines[:-3]),
              "the viewer's start-up and script phase printed other lines than quarlen:\n%s\n--- quarlen:\n%s"
              % ("\n".join(lines[:events]), "\n".join(batch_lines[:-3])))
        check(banner in [lines[i:i + 3] for i in range(events)], "no opening banner")
        check('"start.qns" found,executing' in lines[:events], "the script did not run")
        window_part = lines[events + 2:prompt]
        check(window_part.count(FRAME) >= 3, "frames before the console run")
        port = "qn.renderport w=500 h=500 called"
        check(port in window_part and window_part.index(port) < window_part.index(FRAME),
              "the engine's port was not set to the window's size before the first frame")
        check(window_part.count(FRAME) == sum(1 for line in window_part if line.startswith("Clocks per frame:")),
              "one frame drawn per frame rendered")
        print("window test passed: the window equals quarlen's RENDER exactly; %d frames drawn; camera after drag "
              "and keys moved %.3f cells forward" % (viewer.count(FRAME), forward))

        # 8. A broken connection to the display ends the program through the
        #    closing banner too, with a message and a non-zero status.
        lost_folder = os.path.join(scratch, "lost")
        os.mkdir(lost_folder)
        viewer, window = start_viewer(glviewer, lost_folder, env)
        x_tool(env, "xdotool", "windowkill", window)
        message = viewer.wait_line("the lost-display message", lambda line: line.startswith("glviewer: "))
        poll("the closing banner", lambda: viewer.snapshot()[-3:] == banner)
        viewer.send("\n")
        status = viewer.finish()
        lines = viewer.snapshot()
        check(status != 0, "status 0 after the display went away")
        check(lines[message:] == ["glviewer: lost the connection to the display"] + banner,
              "after the connection broke: %s" % lines[message:])
        print("lost-display test passed")

        wait_windows_gone(env)

        # 9. A context without framebuffer objects (OpenGL 2.1 here) has the picture
        #    drawn with glDrawPixels instead of blitted from a texture: the same pixels.
        old_folder = os.path.join(scratch, "gl21")
        os.mkdir(old_folder)
        old_env = dict(env, MESA_GL_VERSION_OVERRIDE="2.1", MESA_EXTENSION_OVERRIDE="-GL_ARB_framebuffer_object")
        viewer, window = start_viewer(glviewer, old_folder, old_env)
        shown = capture(env, window, os.path.join(scratch, "gl21.ppm"))
        where, largest = differences(shown, reference)
        check(not where, "without framebuffer objects the window differs from the rendered file at %d pixels "
              "(first %s, largest difference %d)" % (len(where), where[:5], largest))
        viewer.stop()
        wait_windows_gone(env)

        # 10. A window resized while it runs (the texture takes each new size) shows
        #     the engine's picture of that size, on either path.
        pictures = {size: reference_picture(quarlen, scratch, "ref%dx%d" % size, size)
                    for size in ((320, 200), (640, 480))}
        for name, run_env in (("texture", env), ("glDrawPixels", old_env)):
            folder = os.path.join(scratch, "resized-" + name)
            os.mkdir(folder)
            viewer, window = start_viewer(glviewer, folder, run_env)
            for size, picture in pictures.items():
                start = len(viewer.snapshot())
                x_tool(env, "xdotool", "windowsize", "--sync", window, str(size[0]), str(size[1]))
                viewer.wait_line("the new port", lambda line: line == "qn.renderport w=%d h=%d called" % size, start)
                check_shows(env, window, scratch, picture, "%s path resized to %dx%d" % ((name,) + size))
            viewer.stop()
            wait_windows_gone(env)
        print("glDrawPixels path and resize tests passed")


def console_run(viewer, env, statements):
    """Enter, then the statements once the prompt shows; returns when the run's
    statistics are printed and frames are drawn again."""
    before = len(viewer.snapshot())
    x_tool(env, "xdotool", "key", "Return")
    prompt = viewer.wait_line("the console prompt", lambda line: line == PROMPT, before)
    viewer.send(statements)
    viewer.wait_line("the console run's statistics", lambda line: line == "Statistics:", prompt)
    viewer.wait_frames(3)
    return prompt


def test_console(glviewer, quarlen, scratch):
    batch_folder, view_folder = make_folders(scratch)
    _, reference = run_quarlen(quarlen, batch_folder)

    with VirtualDisplay(scratch) as display:
        env = display.env()
        viewer, window = start_viewer(glviewer, view_folder, env, terminal=True)
        x_tool(env, "xdotool", "mousemove", "--window", window, "250", "250")
        x_tool(env, "xdotool", "windowfocus", "--sync", window)

        # 1. A run ended by Ctrl-D (the end of input at a terminal), then a run whose
        #    statements must still be read: a smaller port and a picture at that size,
        #    ended by Ctrl-Z at the start of a line.
        console_run(viewer, env, "WRITEPARAMS 'first.qns';\n\x04")
        check(os.path.exists(os.path.join(view_folder, "first.qns")), "the first console run's statement was not run")
        resized = console_run(viewer, env, "RENDERPORT 64, 48;\nRENDER 'small.ppm';\n\x1a\n")
        small = os.path.join(view_folder, "small.ppm")
        check(os.path.exists(small), "after a console run ended by Ctrl-D, the next run's statements were not read")
        check(Image.open(small).size == (64, 48), "the console's RENDER is %s, not its port's 64x48"
              % (Image.open(small).size,))

        # 2. After Ctrl-Z a further run still reads; the window's frames have the
        #    window's size again, equal to quarlen's picture.
        console_run(viewer, env, "WRITEPARAMS 'third.qns';\n  NOSUCH;\n#eof\n")
        check(os.path.exists(os.path.join(view_folder, "third.qns")),
              "after a console run ended by Ctrl-Z, the next run's statements were not read")
        # Console mistakes are located as <stdin> on standard error (lines count
        # on over the runs, as standard input is one stream).
        located = re.compile(r"<stdin>:\d+:3: error: Command NOSUCH is not found")
        poll("the console error on standard error",
             lambda: any(located.fullmatch(line) for line in list(viewer.errors)))
        shown = capture(env, window, os.path.join(scratch, "shown.ppm"))
        where, largest = differences(shown, reference)
        check(not where, "after a console RENDERPORT the window differs from the full picture at %d pixels "
              "(first %s, largest difference %d)" % (len(where), where[:5], largest))
        check("qn.renderport w=500 h=500 called" in viewer.snapshot()[resized:], "the window's port was not set back")

        # 3. Esc: the closing banner still waits for a line.
        x_tool(env, "xdotool", "key", "Escape")
        poll("the closing banner", lambda: viewer.snapshot()[-1:] != [FRAME] or viewer.proc.poll() is not None)
        time.sleep(0.5)
        check(viewer.proc.poll() is None, "glviewer did not wait for a line after its closing banner")
        viewer.send("\n")
        status = viewer.finish()
        check(status == 0, "glviewer ended with status %d" % status)
        print("console test passed: runs ended by Ctrl-D and Ctrl-Z, then read again; the window's port set back")


def same_camera(written, expected):
    """WRITEPARAMS's camera equals the expected one (its heading is a 32-bit float)."""
    return len(written) == len(expected) and all(abs(a - b) < 1e-6 for a, b in zip(written, expected))


def test_console_stop(glviewer, quarlen, scratch):
    """A statement that would end quarlen ends only its console run; keys typed
    in the window while the console reads never act."""
    _, view_folder = make_folders(scratch)
    far = reference_picture(quarlen, scratch, "far", extra="FAR 100;\n")

    with VirtualDisplay(scratch) as display:
        env = display.env()
        viewer, window = start_viewer(glviewer, view_folder, env, terminal=True)
        focus(env, window)

        # 1. A missing file: located on standard error, the run ends there (the
        #    rest of its line is dropped) and the frames go on with what the run
        #    did before it.
        for what, statement, status, located in (
                ("a missing file", "LOADCOLORMAP 'missing.ppm';", 2, 'error: cannot open "missing.ppm"'),
                ("a fatal script error",
                 "LOAD2DHEIGHTFIELD_LANDSCAPE 0, 0, 1, 1, 1, 1, 1, 0, 0, FLOAT7, 0, 1, 'h.raw';", 1,
                 "error: Supported datatypes")):
            before, errors_before = len(viewer.snapshot()), len(viewer.errors)
            x_tool(env, "xdotool", "key", "Return")
            prompt = viewer.wait_line("the console prompt", lambda line: line == PROMPT, before)
            viewer.send("FAR 100;\n%s WRITEPARAMS 'dropped.qns';\n" % statement)
            note = "the console run ends here (it would have ended the program with status %d); the view goes on" \
                % status
            poll("the note that the run ended (%s)" % what,
                 lambda: any(line.endswith(note) for line in list(viewer.errors)[errors_before:]))
            viewer.wait_line("the run's statistics", lambda line: line == "Statistics:", prompt)
            viewer.wait_frames(3)
            errors = list(viewer.errors)[errors_before:]
            place = [line.split(" ")[0] for line in errors if line.endswith(note)][0]
            check(re.fullmatch(r"<stdin>:\d+:1:", place), "the note's place: %s" % errors)
            check(any(line.startswith(place + " " + located) for line in errors),
                  "%s is not located at %s: %s" % (what, place, errors))
            check(not os.path.exists(os.path.join(view_folder, "dropped.qns")),
                  "the rest of the stopped statement's line ran")
            check_shows(env, window, scratch, far, "the view after %s at the console" % what)

        # 2. The next console run reads on; camera and settings are the same.
        console_run(viewer, env, "WRITEPARAMS 'after.qns';\n#eof\n")
        camera = read_camera(os.path.join(view_folder, "after.qns"))
        check(same_camera(camera, CAMERA + (100.0,)), "after the stopped runs the camera is %s" % camera)

        # 3. Keys, the pointer and the wheel in the window while the console
        #    reads: Esc would end the viewer, Enter reopen the console, the rest
        #    move the camera and the pitch. None of them acts afterwards.
        before = len(viewer.snapshot())
        x_tool(env, "xdotool", "key", "Return")
        prompt = viewer.wait_line("the console prompt", lambda line: line == PROMPT, before)
        x_tool(env, "xdotool", "key", "--delay", "20", "Escape", "Return", "Up", "Left", "i", "w")
        x_tool(env, "xdotool", "mousemove", "--window", window, "40", "40")
        x_tool(env, "xdotool", "click", "4")
        viewer.send("WRITEPARAMS 'typed.qns';\n#eof\n")
        viewer.wait_line("the run's statistics", lambda line: line == "Statistics:", prompt)
        viewer.wait_frames(5)
        check(viewer.proc.poll() is None, "the viewer ended after the console run")
        check(viewer.snapshot()[prompt + 1:].count(PROMPT) == 0, "the console opened again")
        console_run(viewer, env, "WRITEPARAMS 'later.qns';\n#eof\n")
        for name in ("typed.qns", "later.qns"):
            camera = read_camera(os.path.join(view_folder, name))
            check(same_camera(camera, CAMERA + (100.0,)), "%s: the camera moved to %s" % (name, camera))
        wait_title(env, window, "pitch 0 in the title", lambda t: t.endswith("pitch 0  (F1 help)"))
        check_shows(env, window, scratch, far, "the view after keys typed during the console run")
        end_viewer(viewer, env, window)
        print("console-stop test passed: stops end only the console run; typed-ahead input dropped")


def title(env, window):
    return x_tool(env, "xdotool", "getwindowname", window).strip()


def wait_title(env, window, what, predicate):
    return poll(what, lambda: (lambda t: t if predicate(t) else None)(title(env, window)))


def check_shows(env, window, scratch, picture, what):
    """The window's capture is exactly `picture` (polled: a key takes effect from the next frame on)."""
    path = os.path.join(scratch, "capture.ppm")
    last = []

    def same():
        shown = capture(env, window, path)
        last[:] = [differences(shown, picture)]
        return not last[0][0]
    try:
        poll(what, same, timeout=min(WAIT, 60))
    except Failure:
        where, largest = last[0]
        raise Failure("%s: the window differs at %d pixels (first %s, largest difference %d)"
                      % (what, len(where), where[:5], largest))


def focus(env, window):
    """The pointer into the window and the keyboard's focus on it (no window manager does it)."""
    x_tool(env, "xdotool", "mousemove", "--window", window, "1", "1")
    x_tool(env, "xdotool", "windowfocus", "--sync", window)


def end_viewer(viewer, env, window):
    """Esc, then Enter for the closing banner's wait; status 0. The title says what the viewer waits for."""
    focus(env, window)
    x_tool(env, "xdotool", "key", "Escape")
    wait_title(env, window, "the title after Esc", lambda t: "ended" in t and "Enter" in t)
    poll("the closing banner", lambda: viewer.snapshot()[-1:] != [FRAME] or viewer.proc.poll() is not None)
    viewer.send("\n")
    status = viewer.finish()
    check(status == 0, "glviewer ended with status %d" % status)


def test_pitch(glviewer, quarlen, scratch):
    _, view_folder = make_folders(scratch)
    step = 500 // 20  # rows a pitch key or a wheel step moves the horizon in a 500-row window
    reference = reference_picture(quarlen, scratch, "level")
    looking_up = reference_picture(quarlen, scratch, "up", extra="HORIZON %d;\n" % (2 * step))
    looking_down = reference_picture(quarlen, scratch, "down", extra="HORIZON %d;\n" % -step)

    with VirtualDisplay(scratch) as display:
        env = display.env()
        viewer, window = start_viewer(glviewer, view_folder, env)
        x_tool(env, "xdotool", "mousemove", "--window", window, "250", "250")
        x_tool(env, "xdotool", "windowfocus", "--sync", window)

        # Pitch: i twice looks up two steps, k three times one step down, o
        #    levels; the wheel does what i and k do. Each time the window shows
        #    exactly what quarlen renders with that horizon offset.
        for keys, clicks, picture, pitch in ((["i", "i"], [], looking_up, 2 * step),
                                             (["k", "k", "k"], [], looking_down, -step),
                                             (["o"], [], reference, 0),
                                             ([], ["4", "4"], looking_up, 2 * step),  # X button 4: wheel up
                                             ([], ["5", "5", "5"], looking_down, -step)):
            what = "keys %s, wheel %s" % (keys, clicks)
            if keys:
                x_tool(env, "xdotool", "key", "--delay", "50", *keys)
            for button in clicks:
                x_tool(env, "xdotool", "click", button)
            check_shows(env, window, scratch, picture, what)
            wait_title(env, window, "pitch %d in the title" % pitch, lambda t: t.endswith("pitch %d  (F1 help)" % pitch))
        x_tool(env, "xdotool", "key", "o")
        check_shows(env, window, scratch, reference, "o after the wheel")
        end_viewer(viewer, env, window)
        print("pitch test passed: pitch keys and the wheel give quarlen's HORIZON pictures")


def test_features(glviewer, quarlen, scratch):
    _, view_folder = make_folders(scratch)
    reference = reference_picture(quarlen, scratch, "level")

    with VirtualDisplay(scratch) as display:
        env = display.env()
        viewer, window = start_viewer(glviewer, view_folder, env, terminal=True)
        x_tool(env, "xdotool", "mousemove", "--window", window, "250", "250")
        x_tool(env, "xdotool", "windowfocus", "--sync", window)

        # 1. The title shows the status.
        # The first one, before a rate is measured, shows 0.0 frames per second.
        wait_title(env, window, "the status in the title",
                   lambda t: re.match(r"Quarlen - [1-9]\d*\.\d fps  x 300\.5  y 200\.2  z \d+\.\d  heading 40  "
                                      r"pitch 0  \(F1 help\)$", t))

        # 2. F1 shows the overlay in the top left corner, over the picture;
        #    F1 again gives the picture alone.
        x_tool(env, "xdotool", "key", "F1")
        box = (8 * 60 + 8, 18 * 16 + 8)  # at most 60 columns and 18 lines of 8x16 glyphs, with margins

        def overlay_shown():
            shown = capture(env, window, os.path.join(scratch, "overlay.ppm"))
            where, _ = differences(shown, reference)
            white = sum(1 for p in where if shown.getpixel(p) == (255, 255, 255))
            return (where, white) if where and white > 500 else None
        where, white = poll("the overlay", overlay_shown, timeout=min(WAIT, 60))
        outside = [p for p in where if p[0] >= box[0] or p[1] >= box[1]]
        check(not outside, "the overlay reaches beyond its corner: %s" % outside[:5])
        x_tool(env, "xdotool", "key", "F1")
        check_shows(env, window, scratch, reference, "F1 again")

        # 3. The console's title, and the status again after it.
        before = len(viewer.snapshot())
        x_tool(env, "xdotool", "key", "Return")
        viewer.wait_line("the console prompt", lambda line: line == PROMPT, before)
        wait_title(env, window, "the console's title", lambda t: "console" in t and "#eof" in t)
        viewer.send("#eof\n")
        wait_title(env, window, "the status after the console", lambda t: " fps " in t)

        # 4. Esc: the title says what the program waits for.
        end_viewer(viewer, env, window)
        print("features test passed: overlay of %d pixels (%d white), titles" % (len(where), white))

        # 5. The window's size: --size, GLUT's -geometry, --size over -geometry;
        #    the first frame fills it with the engine's picture of that size.
        for args, size, place in ((["--size", "320x200"], (320, 200), (0, 0)),
                                  (["-geometry", "300x240+10+20"], (300, 240), (10, 20)),
                                  (["-geometry", "+30+40"], (500, 500), (30, 40)),
                                  (["--size=256x160", "-geometry", "300x240"], (256, 160), (0, 0))):
            folder = os.path.join(scratch, "size%dx%d" % size)
            os.mkdir(folder)
            if size == (500, 500):
                picture = reference
            else:
                picture = reference_picture(quarlen, scratch, "ref%dx%d" % size, size)
            viewer, window = start_viewer(glviewer, folder, env, args=args)
            geometry = x_tool(env, "xdotool", "getwindowgeometry", window)
            check("Position: %d,%d " % place in geometry and "Geometry: %dx%d" % size in geometry,
                  "%s: window geometry %s" % (args, geometry))
            check("qn.renderport w=%d h=%d called" % size in viewer.snapshot(), "%s: the port was not set" % args)
            check_shows(env, window, scratch, picture, "%s" % args)
            end_viewer(viewer, env, window)

        # 6. --quiet: frames are drawn (the title counts them) but no line is printed for them.
        viewer, window = start_viewer(glviewer, view_folder, env, args=["--quiet"], frames=0)
        wait_title(env, window, "a frame rate", lambda t: re.match(r"Quarlen - [1-9]\d*\.\d fps", t))
        check_shows(env, window, scratch, reference, "--quiet")
        lines = viewer.snapshot()
        window_part = lines[lines.index("entering glut main loop") + 1:]
        check(window_part == ["qn.renderport w=500 h=500 called", "allocating image buffer", "allocating light buffer"],
              "--quiet printed %s" % window_part[:8])
        end_viewer(viewer, env, window)
        print("window size and --quiet tests passed")


def forward_held(viewer, env, window, seconds):
    """Holds the left button 25 pixels above the centre of a 500 x 500 window
    (fy = 0.1: one cell a tenth of a second at the plain speed) for `seconds`;
    the distance flown (from WRITEPARAMS at the console) and bounds of the time held."""
    x_tool(env, "xdotool", "mousemove", "--window", window, "250", "225")
    x_tool(env, "xdotool", "windowfocus", "--sync", window)
    t0 = time.monotonic()
    x_tool(env, "xdotool", "mousedown", "1")
    t1 = time.monotonic()
    time.sleep(seconds)
    t2 = time.monotonic()
    x_tool(env, "xdotool", "mouseup", "1")
    t3 = time.monotonic()
    viewer.writes = getattr(viewer, "writes", 0) + 1
    name = "flown%d.qns" % viewer.writes
    console_run(viewer, env, "WRITEPARAMS '%s';\n#eof\n" % name)
    x, y, z, heading, far = read_camera(os.path.join(viewer.folder, name))
    viewer.camera, before = (x, y), getattr(viewer, "camera", CAMERA[:2])
    h = CAMERA[3]
    forward = -(x - before[0]) * math.sin(h) + (y - before[1]) * math.cos(h)
    return forward, (t2 - t1, t3 - t0)


def test_view(glviewer, quarlen, scratch):
    """Speed keys, full screen, the pitch limit, the overlay in a small window."""
    _, view_folder = make_folders(scratch)
    with VirtualDisplay(scratch) as display:
        env = display.env()
        viewer, window = start_viewer(glviewer, view_folder, env, terminal=True)
        viewer.folder = view_folder

        # 1. The speed keys: the same hold flies four times as far at "+ +" as at
        #    the plain speed, and a quarter as far at "- -"; each within the time held.
        results = []
        for keys, factor in (([], 1), (["plus", "plus"], 4), (["minus", "minus", "minus", "minus"], 0.25)):
            focus(env, window)
            if keys:
                x_tool(env, "xdotool", "key", "--delay", "50", *keys)
                viewer.wait_frames(2)
            flown, held = forward_held(viewer, env, window, 1.0)
            per_second = 10.0 * factor
            # Press and release are seen between frames: a quarter of a second at either end.
            low, high = per_second * (held[0] - 0.25), per_second * (held[1] + 0.25)
            results.append("%gx: %.2f cells in %.2f..%.2f s" % ((factor, flown) + held))
            check(low <= flown <= high, "at %gx the hold flew %.2f cells, not %.2f..%.2f" % (factor, flown, low, high))
        print("speed keys: " + "; ".join(results))

        # 2. The pitch keys stop at the window's height: 25 steps of 25 rows up
        #    give 500, not 625.
        focus(env, window)
        x_tool(env, "xdotool", "key", "--delay", "20", *(["i"] * 25))
        wait_title(env, window, "pitch 500", lambda t: t.endswith("pitch 500  (F1 help)"))
        x_tool(env, "xdotool", "key", "o")
        wait_title(env, window, "pitch 0", lambda t: t.endswith("pitch 0  (F1 help)"))

        # 3. F11: full screen (the virtual screen is 1280 x 1024), then the window
        #    back at its size and place, showing the same picture again.
        before = capture(env, window, os.path.join(scratch, "before-full.ppm"))
        start = len(viewer.snapshot())
        x_tool(env, "xdotool", "key", "F11")
        viewer.wait_line("the full-screen port", lambda line: line == "qn.renderport w=1280 h=1024 called", start)
        poll("the window to fill the screen",
             lambda: "Geometry: 1280x1024" in x_tool(env, "xdotool", "getwindowgeometry", window))
        viewer.wait_frames(2)
        start = len(viewer.snapshot())
        focus(env, window)
        x_tool(env, "xdotool", "key", "F11")
        viewer.wait_line("the window's port again", lambda line: line == "qn.renderport w=500 h=500 called", start)
        poll("the window's own size and place", lambda: (lambda g: "Geometry: 500x500" in g and "Position: 0,0 " in g)(
            x_tool(env, "xdotool", "getwindowgeometry", window)))
        check_shows(env, window, scratch, before, "after full screen off")
        end_viewer(viewer, env, window)
        print("pitch limit and full screen passed")

        # 4. The F1 overlay in a 320 x 240 window: the box ends inside the window
        #    (a cut-off box would reach its right and bottom edges).
        small = reference_picture(quarlen, scratch, "small", size=(320, 240))
        folder = os.path.join(scratch, "small-view")
        os.mkdir(folder)
        viewer, window = start_viewer(glviewer, folder, env, args=["--size", "320x240"])
        focus(env, window)
        x_tool(env, "xdotool", "key", "F1")

        def overlay_shown():
            shown = capture(env, window, os.path.join(scratch, "small-overlay.ppm"))
            where, _ = differences(shown, small)
            white = sum(1 for p in where if shown.getpixel(p) == (255, 255, 255))
            return (where, white) if where and white > 500 else None
        where, white = poll("the overlay", overlay_shown, timeout=min(WAIT, 60))
        right, bottom = max(p[0] for p in where), max(p[1] for p in where)
        check(right < 319 and bottom < 239, "the overlay reaches the window's edge: right %d, bottom %d" % (right, bottom))
        end_viewer(viewer, env, window)
        print("view test passed: overlay in 320x240 within x <= %d, y <= %d" % (right, bottom))


def screenshot_line(viewer, start):
    """The path of the screenshot that standard error reports after line `start`."""
    prefix = "glviewer: screenshot saved to "

    def found():
        errors = list(viewer.errors)[start:]
        for line in errors:
            check(not line.startswith("glviewer: screenshot not saved"), line)
            if line.startswith(prefix):
                return line[len(prefix):]
        check(viewer.proc.poll() is None, "the viewer ended")
        return None
    return poll("the screenshot's line on standard error", found)


def test_screenshot(glviewer, quarlen, scratch):
    """p writes the frame as shown, without the help box or the cross, as the
    next free glviewer-NNNN.png: the same pixels as quarlen's RENDER."""
    _, view_folder = make_folders(scratch)
    reference = reference_picture(quarlen, scratch, "level")
    with open(os.path.join(view_folder, "glviewer-0001.png"), "wb") as f:
        f.write(b"taken")  # a file of that name is never replaced
    with VirtualDisplay(scratch) as display:
        env = display.env()
        viewer, window = start_viewer(glviewer, view_folder, env)
        focus(env, window)

        # 1. In the current folder, under the first free number.
        start = len(viewer.errors)
        x_tool(env, "xdotool", "key", "p")
        path = screenshot_line(viewer, start)
        check(path == os.path.join(os.path.realpath(view_folder), "glviewer-0002.png") or
              path == os.path.join(view_folder, "glviewer-0002.png"), "the screenshot went to %s" % path)
        shot = Image.open(path)
        check(shot.format == "PNG" and shot.mode == "RGB", "the screenshot is %s %s" % (shot.format, shot.mode))
        where, largest = differences(shot.convert("RGB"), reference)
        check(not where, "the screenshot differs from quarlen's RENDER at %d pixels (largest %d)" % (len(where), largest))
        with open(os.path.join(view_folder, "glviewer-0001.png"), "rb") as f:
            check(f.read() == b"taken", "an existing file was replaced")

        # 2. The viewer says where over the frames: a box in the top left corner,
        #    gone after a few seconds.
        def box_shown():
            shown = capture(env, window, os.path.join(scratch, "notice.ppm"))
            where, _ = differences(shown, reference)
            return where if where and all(p[1] < 3 * 16 + 8 for p in where) else None
        poll("the notice over the frames", box_shown, timeout=min(WAIT, 60))
        check_shows(env, window, scratch, reference, "the notice gone")

        # 3. With the help box shown and a button held (the cross), the next
        #    screenshot still holds the engine's picture alone.
        x_tool(env, "xdotool", "key", "F1")
        x_tool(env, "xdotool", "mousemove", "--window", window, "250", "250")
        x_tool(env, "xdotool", "mousedown", "1")
        viewer.wait_frames(3)
        start = len(viewer.errors)
        x_tool(env, "xdotool", "key", "p")
        path = screenshot_line(viewer, start)
        x_tool(env, "xdotool", "mouseup", "1")
        check(path.endswith("/glviewer-0003.png"), "the second screenshot went to %s" % path)
        where, largest = differences(Image.open(path).convert("RGB"), reference)
        check(not where, "with the box and the cross shown the screenshot differs at %d pixels" % len(where))
        end_viewer(viewer, env, window)

        # 4. --screenshots DIR: its own numbering there; a folder that cannot
        #    take the file is reported and the viewer goes on.
        shots = os.path.join(scratch, "shots")
        os.mkdir(shots)
        for folder, saved in ((shots, True), (os.path.join(scratch, "missing"), False)):
            viewer, window = start_viewer(glviewer, view_folder, env, args=["--screenshots", folder])
            focus(env, window)
            start = len(viewer.errors)
            x_tool(env, "xdotool", "key", "p")
            if saved:
                path = screenshot_line(viewer, start)
                check(path == os.path.join(shots, "glviewer-0001.png"), "--screenshots: the file went to %s" % path)
                check(not differences(Image.open(path).convert("RGB"), reference)[0], "--screenshots: another picture")
            else:
                poll("the failure on standard error", lambda: any(
                    l.startswith("glviewer: screenshot not saved: cannot create \"%s/glviewer-0001.png\"" % folder)
                    for l in list(viewer.errors)[start:]))
                viewer.wait_frames(3)
            end_viewer(viewer, env, window)
        print("screenshot test passed")


def stderr_line(viewer, start, prefix, what):
    """The rest of the first standard error line after `start` that begins with prefix."""
    def found():
        for line in list(viewer.errors)[start:]:
            if line.startswith(prefix):
                return line[len(prefix):]
        check(viewer.proc.poll() is None, "the viewer ended")
        return None
    return poll(what, found)


def float32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def test_record(glviewer, quarlen, scratch):
    """v records the flight as keyframes; quarlen's LOADPATH and FLY render it,
    and at every key the frame is exactly the recorded camera's picture: the
    last one the viewer's own screenshot at the end of the flight."""
    _, view_folder = make_folders(scratch)
    with VirtualDisplay(scratch) as display:
        env = display.env()
        viewer, window = start_viewer(glviewer, view_folder, env, terminal=True)
        viewer.folder = view_folder
        focus(env, window)
        start = len(viewer.errors)
        x_tool(env, "xdotool", "key", "v")
        path = stderr_line(viewer, start, "glviewer: recording the flight to ", "the recording to start")
        check(path == os.path.join(os.path.realpath(view_folder), "glviewer-flight-0001.qnp"),
              "the flight goes to %s" % path)
        # A flight of a few moves, each seen in some frames.
        for keys in (["Up", "Up", "Up"], ["Left", "i"], ["plus", "Up", "Up"], ["Right", "Right", "Page_Up"]):
            x_tool(env, "xdotool", "key", "--delay", "60", *keys)
            viewer.wait_frames(4)
        start = len(viewer.errors)
        x_tool(env, "xdotool", "key", "v")
        done = stderr_line(viewer, start, "glviewer: flight recorded, ", "the recording to stop")
        check(done.endswith(" keys in " + path), "after the stop: %s" % done)
        start = len(viewer.errors)
        x_tool(env, "xdotool", "key", "p")
        shot = stderr_line(viewer, start, "glviewer: screenshot saved to ", "the screenshot")
        console_run(viewer, env, "WRITEPARAMS 'end.qns';\n#eof\n")
        end = read_camera(os.path.join(view_folder, "end.qns"))
        end_viewer(viewer, env, window)

    with open(path) as f:
        text = f.read()
    keys = [[float(v) for v in m.split(",")] for m in re.findall(r"^KEYFRAME (.*);$", text, re.M)]
    check(len(keys) >= 3, "only %d keys:\n%s" % (len(keys), text))
    check(len(keys) == int(done.split()[0]), "the file holds %d keys, the viewer said %s" % (len(keys), done))
    times = [k[0] for k in keys]
    check(times[0] == 0 and all(b > a for a, b in zip(times, times[1:])) and
          all(abs(t * 4 - round(t * 4)) < 1e-9 for t in times), "key times %s" % times)
    first, last = keys[0], keys[-1]
    check([float32(v) for v in first[1:5]] == [float32(v) for v in CAMERA] and first[5] == 0,
          "the first key %s is not the start's camera %s" % (first, CAMERA))
    check([float32(v) for v in last[1:5]] == [float32(v) for v in end[:4]] and last[6] == end[4],
          "the last key %s is not the camera at the end %s" % (last, end))
    check(last[5] == 25, "the last key's horizon %s, not the one step up of i" % last[5])

    # quarlen flies the path with a frame at every quarter of a second, so a
    # frame falls on every key; each such frame is the key's camera exactly.
    frames = int(round(times[-1] * 4)) + 1
    folder = os.path.join(scratch, "film")
    os.mkdir(folder)
    script = scene(extra="LOADPATH '%s';\nFLY %d, 'fly%%.png';\n" % (path, frames))
    for i, k in enumerate(keys):
        script += "CAMERA %r, %r, %r, %r, %r;\nHORIZON %d;\nRENDER 'key%d.png';\n" % (
            k[1], k[2], k[3], k[4], k[6], int(k[5]), i)
    with open(os.path.join(folder, "start.qns"), "w") as f:
        f.write(script)
    result = subprocess.run([quarlen, "start.qns"], cwd=folder, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT)
    check(result.returncode == 0, "quarlen ended with status %d: %s" % (result.returncode,
                                                                       result.stderr.decode(errors="replace")[-800:]))
    for i, t in enumerate(times):
        frame = Image.open(os.path.join(folder, "fly%d.png" % int(round(t * 4)))).convert("RGB")
        key = Image.open(os.path.join(folder, "key%d.png" % i)).convert("RGB")
        where, largest = differences(frame, key)
        check(not where, "at key %d (time %g) the flight's frame differs from the key's camera at %d pixels"
              % (i, t, len(where)))
    where, largest = differences(Image.open(os.path.join(folder, "fly%d.png" % (frames - 1))).convert("RGB"),
                                 Image.open(shot).convert("RGB"))
    check(not where, "the flight's last frame differs from the viewer's screenshot at %d pixels" % len(where))
    print("record test passed: %d keys over %g s, replayed by FLY %d" % (len(keys), times[-1], frames))


def hold_pointer(viewer, env, window, size, seconds):
    """Holds the left button a quarter of the half-width right of the centre
    (fx = 0.25) for `seconds`; returns the turn in radians (from WRITEPARAMS at
    the console), bounds of the time held, and the frames per second meanwhile."""
    x_tool(env, "xdotool", "mousemove", "--window", window, str(size[0] // 2 + size[0] // 8), str(size[1] // 2))
    x_tool(env, "xdotool", "windowfocus", "--sync", window)
    frames = viewer.count(FRAME)
    t0 = time.monotonic()
    x_tool(env, "xdotool", "mousedown", "1")
    t1 = time.monotonic()
    time.sleep(seconds)
    t2 = time.monotonic()
    x_tool(env, "xdotool", "mouseup", "1")
    t3 = time.monotonic()
    rate = (viewer.count(FRAME) - frames) / (t3 - t0)
    name = "cam%dx%d.qns" % size
    console_run(viewer, env, "WRITEPARAMS '%s';\n#eof\n" % name)
    heading = read_camera(os.path.join(viewer.folder, name))[3]
    return CAMERA[3] - heading, (t2 - t1, t3 - t0), rate


def test_steer(glviewer, quarlen, scratch):
    """The same hold at a small window with all threads and at a large one with
    one thread: frame rates far apart, the same turn."""
    seconds = 2.0
    per_second = 0.25 * (math.pi / 6) * 10  # fx times 30 degrees per tenth of a second
    with VirtualDisplay(scratch) as display:
        env = display.env()
        results = []
        # 640x480 on one thread: with the window's picture now a plain copy, a
        # smaller slow case comes too close to the small window's rate to tell.
        for size, threads in (((48, 48), None), ((640, 480), "1")):
            folder = os.path.join(scratch, "steer%dx%d" % size)
            os.mkdir(folder)
            run_env = dict(env)
            if threads:
                run_env["QN_THREADS"] = threads
            viewer, window = start_viewer(glviewer, folder, run_env, terminal=True,
                                          args=["--size", "%dx%d" % size])
            viewer.folder = folder
            turn, held, rate = hold_pointer(viewer, env, window, size, seconds)
            results.append((size, turn, held, rate))
            print("%dx%d: %.1f frames per second, turned %.3f rad while held %.2f..%.2f s (%.3f expected)"
                  % (size + (rate, turn) + held + (per_second * seconds,)))
            end_viewer(viewer, env, window)
        (_, fast_turn, fast_held, fast_rate), (_, slow_turn, slow_held, slow_rate) = results
        check(fast_rate > 3 * slow_rate, "the frame rates %.1f and %.1f are not far enough apart to tell"
              % (fast_rate, slow_rate))
        check(slow_rate >= 1 / 0.5, "%.1f frames per second: below the rate at which long gaps are cut" % slow_rate)
        for turn, held, rate in ((fast_turn, fast_held, fast_rate), (slow_turn, slow_held, slow_rate)):
            # Press and release are seen between frames: one frame's time at either end, and a tenth more.
            slack = 2.0 / rate + 0.1
            low, high = per_second * (held[0] - slack), per_second * (held[1] + slack)
            check(low <= turn <= high, "at %.1f frames per second the turn is %.3f rad, not %.3f..%.3f"
                  % (rate, turn, low, high))
        check(abs(fast_turn - slow_turn) <= 0.15 * per_second * seconds + per_second * (1 / slow_rate + 0.1),
              "turns %.3f and %.3f rad at %.1f and %.1f frames per second" % (fast_turn, slow_turn,
                                                                            fast_rate, slow_rate))
        print("steering test passed")


def run_plain(glviewer, folder, argv, env, stdin_text="\n", errors=None):
    """Status and standard output lines; standard error's lines go into `errors` when given."""
    result = subprocess.run([glviewer] + argv, cwd=folder, env=env, input=stdin_text.encode(),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT)
    if errors is not None:
        errors.extend(result.stderr.decode("latin-1").splitlines())
    return result.returncode, result.stdout.decode("latin-1").splitlines()


def test_nodisplay(glviewer, quarlen, scratch):
    env = dict(os.environ)
    env.pop("DISPLAY", None)

    status, lines = run_plain(glviewer, scratch, ["--help"], env, "")
    check(status == 0 and lines and lines[0].startswith("usage: glviewer"), "--help: %d %s" % (status, lines[:2]))

    # No argument: default.qns runs, then the missing display ends the program
    # through the closing banner and its wait.
    # Its mistakes are located on standard error as quarlen locates them.
    with open(os.path.join(scratch, "default.qns"), "w") as f:
        f.write("FAR 100;\n  NOSUCH;\n")
    errors = []
    status, lines = run_plain(glviewer, scratch, [], env, errors=errors)
    check(status != 0, "no display: status 0")
    check('"default.qns" found,executing' in lines, "default.qns was not run: %s" % lines[:6])
    check("default.qns:2:3: error: Command NOSUCH is not found" in errors,
          "the start-up script's error is not located on standard error: %s" % errors)
    message = "glviewer: no display available (DISPLAY is not set)"
    check(message in lines, "no display message missing:\n%s" % "\n".join(lines))
    at = lines.index(message)
    after = lines[at + 1:]
    check(len(after) == 3 and after[0] == "" and after in [lines[i:i + 3] for i in range(at)],
          "the closing banner does not follow the message: %s" % after)

    # A missing script is only reported; a display that cannot be opened is named.
    env["DISPLAY"] = ":4093"
    status, lines = run_plain(glviewer, scratch, ["missing.qns"], env)
    check(status != 0, "unopenable display: status 0")
    check('"missing.qns" is not found!' in lines, "missing script not reported: %s" % lines[:6])
    check('glviewer: no display available (cannot open display ":4093")' in lines,
          "unopenable display message missing:\n%s" % "\n".join(lines))

    # Bad window sizes end the program at once with status 64 and a line naming
    # the value; nothing runs, nothing goes to standard output.
    for argv, named in ((["--size", "0x300"], "'--size 0x300'"), (["--size=wide"], "'--size=wide'"),
                        (["--size"], "'--size'"), (["s.qns", "--size", "800x99999"], "'--size 800x99999'"),
                        (["-geometry", "640x480+5"], "'-geometry 640x480+5'"), (["s.qns", "-geometry"], "'-geometry'")):
        errors = []
        status, lines = run_plain(glviewer, scratch, argv, env, "", errors)
        check(status == 64 and not lines and errors and named in errors[0] and errors[0].startswith("glviewer: "),
              "%s: status %d, output %s, errors %s" % (argv, status, lines[:3], errors))
    print("no-display test passed")


def process_cpu_seconds(pid):
    """User and system time of a process so far, from /proc."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def test_fps(glviewer, quarlen, scratch):
    """Frames per second and processor time per frame (the viewer's, all its
    threads, and the X server's) at 500x500 and 1280x1024, each over 10 s."""
    with VirtualDisplay(scratch) as display:
        env = display.env()
        viewer, window = start_viewer(glviewer, scratch, env)
        for width, height in ((500, 500), (1280, 1024)):
            if (width, height) != (500, 500):
                start = len(viewer.snapshot())
                x_tool(env, "xdotool", "windowsize", "--sync", window, str(width), str(height))
                viewer.wait_line("the new port", lambda line: line == "qn.renderport w=%d h=%d called"
                                 % (width, height), start)
            viewer.wait_frames(3)
            first, t0 = viewer.count(FRAME), time.monotonic()
            cpu0, server0 = process_cpu_seconds(viewer.proc.pid), process_cpu_seconds(display.proc.pid)
            time.sleep(10)
            frames, t1 = viewer.count(FRAME) - first, time.monotonic()
            cpu, server = (process_cpu_seconds(viewer.proc.pid) - cpu0, process_cpu_seconds(display.proc.pid) - server0)
            print("%dx%d: %.1f frames per second, %.1f ms of processor time per frame in the viewer, %.1f in the "
                  "X server" % (width, height, frames / (t1 - t0), 1e3 * cpu / frames, 1e3 * server / frames))
        x_tool(env, "xdotool", "key", "Escape")
        viewer.send("\n")
        viewer.finish()


def main():
    tests = {"window": test_window, "nodisplay": test_nodisplay, "console": test_console,
             "console_stop": test_console_stop, "view": test_view, "screenshot": test_screenshot,
             "record": test_record,
             "features": test_features, "pitch": test_pitch, "steer": test_steer, "fps": test_fps}
    if len(sys.argv) != 4 or sys.argv[1] not in tests:
        print(__doc__)
        return 2
    test = tests[sys.argv[1]]
    glviewer, quarlen = os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    for tool in ("Xvfb", "xdotool", "import"):
        if sys.argv[1] != "nodisplay" and not shutil.which(tool):
            print("missing tool: %s" % tool)
            return 1
    with tempfile.TemporaryDirectory(prefix="glviewer_e2e_") as scratch:
        try:
            test(glviewer, quarlen, scratch)
        except Failure as failure:
            print("FAILED: %s" % failure)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
