#!/usr/bin/python3
"""ddviewer end to end on a virtual X server.

Usage: ddviewer_e2e.py <ddviewer> <close_window helper> <font8x16.inc> <scratch dir> <drop_file helper> <quarlen>

Runs the viewer in scratch directories: picks a video mode on standard input,
types on its window with xdotool, reads its screen back (text is read cell by
cell against the viewer's own font) and checks frames, the command prompt, a
PCX screenshot, Esc, closing the window, the exit status and "log.txt"; the
F1 overlay, the laptop keys, the cursor block, the pitch keys, the wheel, the
pointer's gain, console runs (the first ended by Ctrl-D, with a RENDERPORT
of its own, a later one ended by a missing file, the viewer going on), PNG
screenshots against the engine's RENDER, the display's modes beside the menu with a window fitted to
the desktop, and files dropped on the window through the X drag and drop protocol (each frame after a
drop the same pixels as quarlen's RENDER of a script that loads the same file).
"""
import io
import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import time

from PIL import Image, ImageChops, ImageStat

VIEWER, CLOSER, FONT_INC, SCRATCH, DROPPER, QUARLEN = sys.argv[1:7]
WIDTH, HEIGHT = 640, 480
CELL_W, CELL_H = 8, 16
PATIENCE = 180.0  # seconds for anything to happen on a busy machine

START_SCRIPT = "RENDERPORT 640,480;\nFAR 128;\nCAMERA 512,512,30,-0.7853982;\nRENDER 'ref.ppm';\n"
EARLIER_LOG_LINE = "an earlier run normally terminated."

failures = []
viewers = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)
    return condition


def log(message):
    print(message, flush=True)


# ---------------------------------------------------------------- screen text

def load_glyphs(path):
    rows = []
    with open(path) as f:
        for line in f:
            values = re.findall(r"0x([0-9A-Fa-f]{2})", line.split("//")[0])
            if values:
                rows.append(bytes(int(v, 16) for v in values))
    glyph_bytes = b"".join(rows)
    assert len(glyph_bytes) == 256 * CELL_H, "font table has %d bytes" % len(glyph_bytes)
    glyphs = {}
    for code in range(256):
        shape = glyph_bytes[code * CELL_H:(code + 1) * CELL_H]
        printable = 32 <= code < 127
        if shape not in glyphs or (printable and not glyphs[shape][1]):
            glyphs[shape] = (chr(code) if printable else "\ufffd", printable)
    return {shape: char for shape, (char, _) in glyphs.items()}


GLYPHS = load_glyphs(FONT_INC)


def screen_lines(image):
    """The text on the screen, one string per 16-pixel text line; cells that are
    not opaque white-on-black glyph cells read as '~'."""
    image = image.convert("RGB")
    width, height = image.size
    data = image.tobytes()
    lines = []
    for row in range(height // CELL_H):
        chars = []
        for col in range(width // CELL_W):
            shape = bytearray()
            valid = True
            for r in range(CELL_H):
                bits = 0
                base = ((row * CELL_H + r) * width + col * CELL_W) * 3
                for k in range(CELL_W):
                    pixel = data[base + 3 * k:base + 3 * k + 3]
                    if pixel == b"\xff\xff\xff":
                        bits |= 0x80 >> k
                    elif pixel != b"\x00\x00\x00":
                        valid = False
                shape.append(bits)
            chars.append(GLYPHS.get(bytes(shape), "~") if valid else "~")
        lines.append("".join(chars).rstrip("~ "))
    return lines


# ------------------------------------------------------------------ X helpers

def xdotool(*args, timeout=PATIENCE):
    result = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=timeout)
    if result.returncode != 0:
        raise RuntimeError("xdotool %s failed: %s" % (" ".join(args), result.stderr.strip()))
    return result.stdout


def capture(window):
    png = subprocess.run(["import", "-window", window, "png:-"], capture_output=True, timeout=PATIENCE,
                         check=True).stdout
    return Image.open(io.BytesIO(png)).convert("RGB")


class Viewer:
    """One ddviewer run in its own scratch directory."""

    def __init__(self, name, args=("start.qns",), script="start.qns", env=None, tty=False, more_script=""):
        self.dir = os.path.join(SCRATCH, name)
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        # A copy next to its screenshots: they are written beside the program.
        self.program = os.path.join(self.dir, "ddviewer")
        shutil.copy2(VIEWER, self.program)
        with open(os.path.join(self.dir, script), "w") as f:
            f.write(START_SCRIPT + more_script)
        with open(os.path.join(self.dir, "log.txt"), "w") as f:
            f.write(EARLIER_LOG_LINE + "\n")
        self.out = open(os.path.join(self.dir, "stdout.txt"), "wb")
        self.err = open(os.path.join(self.dir, "stderr.txt"), "wb")
        # At a terminal (tty) the menu also lists the display's own modes.
        self.terminal = None
        stdin = subprocess.PIPE
        if tty:
            self.terminal, stdin = pty.openpty()
        self.proc = subprocess.Popen([self.program, *args], cwd=self.dir, stdin=stdin,
                                     stdout=self.out, stderr=self.err, env=env)
        if tty:
            os.close(stdin)
        self.window = None
        viewers.append(self)

    def send_line(self, text):
        if self.terminal is not None:
            os.write(self.terminal, (text + "\n").encode())
            return
        self.proc.stdin.write((text + "\n").encode())
        self.proc.stdin.flush()

    def wait_until(self, what, predicate, timeout=PATIENCE):
        deadline = time.monotonic() + timeout
        while True:
            value = predicate()
            if value:
                return value
            if self.proc.poll() is not None:
                raise RuntimeError("viewer ended (status %s) while waiting for %s" % (self.proc.returncode, what))
            if time.monotonic() > deadline:
                raise RuntimeError("timed out waiting for " + what)
            time.sleep(0.2)

    def find_window(self):
        ids = xdotool("search", "--sync", "--onlyvisible", "--name", "^DirectX$").split()
        self.window = ids[0]
        xdotool("windowfocus", self.window)
        return self.window

    def capture(self):
        return capture(self.window)

    def lines(self):
        return screen_lines(self.capture())

    def wait_for_text(self, text, timeout=PATIENCE):
        return self.wait_until('"%s" on the screen' % text,
                               lambda: (lambda lines: lines if any(text in l for l in lines) else None)(self.lines()),
                               timeout)

    def key(self, *keys):
        xdotool("key", "--delay", "40", *keys)

    def type(self, text):
        xdotool("type", "--delay", "40", text)

    def finish(self, timeout=PATIENCE):
        try:
            status = self.proc.wait(timeout=timeout)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            self.out.close()
            self.err.close()
            if self.terminal is not None:
                os.close(self.terminal)
                self.terminal = None
        return status

    def read(self, name, mode="r"):
        with open(os.path.join(self.dir, name), mode) as f:
            return f.read()

    def file(self, name):
        return os.path.join(self.dir, name)


def read_pcx(path):
    """A 24-bit PCX file (three planes) as an RGB image, or None while the file
    is incomplete. The run-length stream is decoded as one stream: runs may
    cross line and plane ends, which Pillow's reader does not accept."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    if len(data) < 128 or data[0] != 10 or data[2] != 1 or data[3] != 8 or data[65] != 3:
        return None
    x0, y0, x1, y1 = struct.unpack("<4H", data[4:12])
    line_bytes = struct.unpack("<H", data[66:68])[0]
    width, height = x1 - x0 + 1, y1 - y0 + 1
    wanted = line_bytes * 3 * height
    decoded = bytearray()
    i = 128
    while i < len(data) and len(decoded) < wanted:
        b = data[i]
        if b & 0xC0 == 0xC0:
            if i + 1 >= len(data):
                return None
            decoded += bytes([data[i + 1]]) * (b & 0x3F)
            i += 2
        else:
            decoded.append(b)
            i += 1
    if len(decoded) < wanted:
        return None
    pixels = bytearray(width * height * 3)
    for y in range(height):
        for plane in range(3):
            start = (y * 3 + plane) * line_bytes
            pixels[y * width * 3 + plane:(y + 1) * width * 3:3] = decoded[start:start + width]
    return Image.frombytes("RGB", (width, height), bytes(pixels))


def mean_abs_difference(a, b, box):
    return sum(ImageStat.Stat(ImageChops.difference(a.crop(box), b.crop(box))).mean) / 3


def check_log(viewer):
    lines = viewer.read("log.txt").splitlines()
    check(len(lines) == 2, "%s: log.txt should hold 2 lines, holds %r" % (viewer.dir, lines))
    if lines:
        check(lines[0] == EARLIER_LOG_LINE, "%s: first log line changed: %r" % (viewer.dir, lines[0]))
        check(lines[-1] == viewer.program + " normally terminated.",
              "%s: closing log line is %r" % (viewer.dir, lines[-1]))


# ------------------------------------------------------------------ scenarios

def full_session():
    """Mode menu, frames, prompt with a statement, F12, #eof, Esc, closing banner."""
    v = Viewer("session")
    v.send_line("1")
    v.find_window()
    log("window %s" % v.window)

    # Frames: the picture below the timing line resembles the engine's own
    # rendering of the same view (the fog drifts a little from frame to frame).
    reference = Image.open(v.file("ref.ppm")).convert("RGB")
    check(reference.size == (WIDTH, HEIGHT), "ref.ppm is %dx%d" % reference.size)
    check(v.capture().size == (WIDTH, HEIGHT), "window is %dx%d" % v.capture().size)
    # From the second frame on, each frame's lines start at the top (the first
    # frame's follow the lines printed before the frames).
    body = (0, 2 * CELL_H, WIDTH, HEIGHT)

    def steady_frame():
        image = v.capture()
        if mean_abs_difference(image, reference, body) < 6 and any(
                line.startswith("Clocks per frame:") for line in screen_lines(image)[:2]):
            return image
        return None

    frame = v.wait_until("a frame like ref.ppm under its timing line", steady_frame)
    spread = ImageStat.Stat(frame.crop(body)).stddev
    check(max(spread) > 10, "frame looks blank: channel spreads %r" % spread)
    log("frame differs from ref.ppm by %.2f on average" % mean_abs_difference(frame, reference, body))

    # Enter opens the prompt at the top left.
    v.key("Return")
    lines = v.wait_for_text('Enter "#eof" to close input')
    check(lines[0] == "Enter commands for Quarlen Script", "prompt line 0: %r" % lines[0])
    check(lines[1].startswith('close input by entering "#eof" or natural EOF marker (ascii 26)'),
          "prompt line 1: %r" % lines[1])
    check(any(l.startswith("Prompt open: the view waits.") for l in lines[-3:]),
          "the screen's bottom says what the prompt waits for: %r" % lines[-3:])

    # A statement typed on the window runs; its trace shows on the screen.
    v.type("FOGCOLOR 1,0,0;")
    v.key("Return")
    lines = v.wait_for_text("interpreter debug: RunProcFogColor was called")
    check("FOGCOLOR 1,0,0;" in lines, "typed statement echoed: %r" % lines[:12])
    check("no errors,no warnings" not in lines, "statistics only after #eof")

    # F12 in the prompt writes the screen as the next numbered PCX file.
    v.key("F12")
    pcx_name = v.file("ddviewer_c0.pcx")

    pcx = v.wait_until("ddviewer_c0.pcx", lambda: read_pcx(pcx_name))
    header = Image.open(pcx_name)
    check(header.format == "PCX" and header.size == (WIDTH, HEIGHT) and header.mode == "RGB",
          "Pillow reads the screenshot as %s %s %r" % (header.format, header.mode, header.size))
    shown = v.capture()
    differing = ImageChops.difference(pcx, shown).getbbox()
    check(differing is None, "screenshot differs from the screen within %r" % (differing,))
    v.key("F12")
    v.wait_until("ddviewer_c1.pcx", lambda: os.path.exists(v.file("ddviewer_c1.pcx")))

    # "#eof" ends the prompt; the red fog now shows in the frames.
    red, green, blue = ImageStat.Stat(frame.crop(body)).mean
    check(red < green + 20 or red < blue + 20, "no red fog at first: %r" % ((red, green, blue),))
    v.type("#eof")
    v.key("Return")

    def red_frame():
        image = v.capture()
        red, green, blue = ImageStat.Stat(image.crop(body)).mean
        return image if red > green + 20 and red > blue + 20 else None

    red = v.wait_until("frames with red fog", red_frame)
    lines = screen_lines(red)
    check(any(line.startswith("Clocks per frame:") for line in lines),
          "frames continue with the timing line: %r" % lines[:12])

    # Esc: "Esc pressed" on standard error, the closing lines and the banner
    # on the screen, which waits for a line typed there.
    v.key("Escape")
    v.wait_until('"Esc pressed"', lambda: b"Esc pressed" in open(v.file("stderr.txt"), "rb").read())
    lines = v.wait_for_text("Quarlen voxel landscape renderer")
    check(any(l.startswith("end of commands.") for l in lines), "end of commands on the screen: %r" % lines[:8])
    check("ddviewer is ending: press Enter to close it." in lines[-2:],
          "the screen's bottom says what the end waits for: %r" % lines[-2:])
    check("qn.uninit called" in lines, "engine shut down: %r" % lines[:8])
    # The closing lines stand on a cleared screen from its top: no frame, no
    # timing line and no overlay left around them.
    check(lines[0] == "qn.uninit called", "the closing lines start at the top: %r" % lines[:3])
    check(not any("~" in line or "Clocks per frame" in line for line in lines),
          "the closing screen holds more than text on black: %r" % [l for l in lines if l][:12])
    check(v.proc.poll() is None, "the banner waits for a line")
    v.key("Return")
    status = v.finish()
    check(status == 0, "exit status %s" % status)

    err = v.read("stderr.txt")
    check(err == "Esc pressed\n", "standard error: %r" % err)
    out = v.read("stdout.txt")
    check("Esc pressed" not in out, "Esc pressed stays off standard output")
    check("Select videomode:\n 1 640x480\n 2 800x600\n 3 1024x768\n 4 1280x1024\n 5 1600x1200\n"
          "Or press q to quit\n" in out, "menu on the console")
    check(re.search(r"Getting description&lock:\nram pointer:\d+\nlen of line:\d+\n$", out) is not None,
          "console ends with the lock's trace lines: %r" % out[-200:])
    check('"start.qns" found,executing' in out, "start-up script found")
    check_log(v)


def close_in_prompt():
    """Closing the window while the prompt waits ends the viewer normally."""
    v = Viewer("close")
    v.send_line("1")
    v.find_window()
    v.wait_for_text("Clocks per frame:")
    v.key("Return")
    v.wait_for_text('Enter "#eof" to close input')
    subprocess.run([CLOSER, v.window], check=True, timeout=PATIENCE)
    status = v.finish()
    check(status == 0, "closed window: exit status %s" % status)
    check(v.read("stderr.txt") == "Esc pressed\n", "closed window: standard error %r" % v.read("stderr.txt"))
    check_log(v)


def close_in_loop():
    """Closing the window while frames run acts as Esc."""
    v = Viewer("close-loop")
    v.send_line("3")
    v.find_window()
    lines = v.wait_for_text("Clocks per frame:")
    check(v.capture().size == (1024, 768), "window size %dx%d" % v.capture().size)
    subprocess.run([CLOSER, v.window], check=True, timeout=PATIENCE)
    status = v.finish()
    check(status == 0, "closed window in the frame loop: exit status %s" % status)
    check(v.read("stderr.txt") == "Esc pressed\n", "closed in the loop: standard error %r" % v.read("stderr.txt"))
    check("1023 767" not in v.read("stdout.txt"), "screen size line goes to the screen")
    check_log(v)


def pointer_location():
    fields = dict(item.split(":") for item in xdotool("getmouselocation").split() if ":" in item)
    return int(fields["x"]), int(fields["y"])


def changed_frame(v, before, box):
    def changed():
        image = v.capture()
        return image if mean_abs_difference(image, before, box) > 10 else None
    return changed


def end_with_esc(v, extra_err=False):
    """Esc, then Enter at the closing banner; standard error holds "Esc
    pressed" alone (extra_err: as its last line, after the menu's additions)."""
    v.key("Escape")
    v.wait_for_text("Quarlen voxel landscape renderer")
    v.key("Return")
    status = v.finish()
    check(status == 0, "%s: exit status %s" % (v.dir, status))
    err = v.read("stderr.txt")
    check(err.endswith("\nEsc pressed\n") if extra_err else err == "Esc pressed\n",
          "%s: standard error %r" % (v.dir, err))


def captured_steering():
    """A held button hides the pointer at the screen centre and steers by its
    movement; releasing puts the pointer back where the button went down."""
    v = Viewer("steering")
    v.send_line("1")
    v.find_window()
    body = (0, 2 * CELL_H, WIDTH, HEIGHT)
    reference = Image.open(v.file("ref.ppm")).convert("RGB")
    before = v.wait_until("a frame like ref.ppm",
                          lambda: (lambda image: image if mean_abs_difference(image, reference, body) < 6 else None)(
                              v.capture()))
    xdotool("mousemove", "100", "100")
    v.wait_until("pointer at (100, 100)", lambda: pointer_location() == (100, 100))
    xdotool("mousedown", "1")
    v.wait_until("pointer held at the centre", lambda: pointer_location() == (319, 239))
    xdotool("mousemove_relative", "--", "30", "0")
    v.wait_until("a frame seen from the steered camera", changed_frame(v, before, body))
    v.wait_until("pointer back at the centre", lambda: pointer_location() == (319, 239))
    xdotool("mouseup", "1")
    v.wait_until("pointer back at (100, 100)", lambda: pointer_location() == (100, 100))
    end_with_esc(v)


def alternative_steering():
    """--m1 runs default.qns and steers by the pointer's offset from the centre."""
    v = Viewer("alternative", args=("--m1",), script="default.qns")
    v.send_line("1")
    v.find_window()
    lines = v.wait_for_text("Can't set mouse position,alternative controls used")
    check("".join(lines[1:3]).startswith(
        "Can't set mouse position,alternative controls used  [press enter to continue]"),
        "alternative controls message: %r" % lines[:3])
    v.key("Return")
    body = (0, 2 * CELL_H, WIDTH, HEIGHT)
    reference = Image.open(v.file("ref.ppm")).convert("RGB")
    before = v.wait_until("a frame like ref.ppm",
                          lambda: (lambda image: image if mean_abs_difference(image, reference, body) < 6 else None)(
                              v.capture()))
    xdotool("mousemove", "600", "240")
    xdotool("mousedown", "1")
    v.wait_until("a frame seen from the steered camera", changed_frame(v, before, body))
    xdotool("mouseup", "1")
    check('"default.qns" found,executing' in v.read("stdout.txt"), "--m1 runs default.qns")
    end_with_esc(v)


def menu_choices():
    """7, x and an empty line show the menu again; q quits at once with status 0.
    The start-up script's mistake is located on standard error."""
    v = Viewer("menu", more_script="  NOSUCH;\n")
    v.proc.stdin.write(b"7\nx\n\nq\n\n")
    v.proc.stdin.close()
    status = v.finish()
    check(status == 0, "q: exit status %s" % status)
    out = v.read("stdout.txt")
    check(out.count("Select videomode:") == 4, "menu shown %d times" % out.count("Select videomode:"))
    check("directDraw init Entered" not in out, "no mode set")
    check(out.count("Quarlen voxel landscape renderer") == 2, "closing banner on the console")
    err = v.read("stderr.txt")
    check(err.startswith("start.qns:5:3: error: Command NOSUCH is not found\n"),
          "the start-up script's error is not located on standard error: %r" % err)
    check_log(v)


def no_display():
    """Without a display a mode cannot be set: the reason is printed and the
    menu comes again (the viewer does not run on invisibly)."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    v = Viewer("no-display", env=env)
    v.proc.stdin.write(b"1\nq\n\n")
    v.proc.stdin.close()
    status = v.finish()
    check(status == 0, "no display: exit status %s" % status)
    out = v.read("stdout.txt")
    check(out.count("Select videomode:") == 2, "no display: menu shown %d times" % out.count("Select videomode:"))
    check(re.search(r"directDraw init Entered\nAn error!   \S.*\nSelect videomode:", out) is not None,
          "no display: reason printed: %r" % out[-600:])
    check_log(v)


# ------------------------------------------------------ additions beside the fixed behaviour

STATUS = re.compile(r"(\d+\.\d) fps  x (-?\d+\.\d)  y (-?\d+\.\d)  z (-?\d+\.\d)  heading (\d+)  pitch (-?\d+)")
HELP_LINE = "F1 shows or hides this help"


def status(v):
    """The overlay's status line as a dict, or None when it is not shown."""
    for line in v.lines():
        found = STATUS.search(line)
        if found:
            return dict(zip(("fps", "x", "y", "z", "heading", "pitch"), found.groups()))
    return None


def wait_status(v, what, **expected):
    """Waits until the status line shows every expected field (as text)."""
    def matches():
        current = status(v)
        return current if current and all(current[k] == str(e) for k, e in expected.items()) else None
    return v.wait_until("status line with %s (%s)" % (expected, what), matches)


def start_steady(name, args=("start.qns",)):
    v = Viewer(name, args=args)
    v.send_line("1")
    v.find_window()
    body = (0, 2 * CELL_H, WIDTH, HEIGHT)
    reference = Image.open(v.file("ref.ppm")).convert("RGB")
    v.wait_until("a frame like ref.ppm",
                 lambda: (lambda image: image if mean_abs_difference(image, reference, body) < 6 else None)(
                     v.capture()))
    return v


def overlay_keys_and_pointer():
    """--quiet drops the timing lines; F1 shows the help and the status line;
    the laptop keys, the cursor block, the pitch keys and the wheel act as
    documented; a pointer stroke turns by the default gain; F1 hides the
    overlay again."""
    v = start_steady("overlay", args=("--quiet", "start.qns"))
    for _ in range(3):
        check(not any("Clocks per frame:" in l for l in v.lines()), "--quiet: no timing line on the screen")
    check(status(v) is None, "no overlay before F1")
    v.key("F1")
    lines = v.wait_for_text(HELP_LINE)
    check(any(l.startswith("Keys") for l in lines), "overlay help lines: %r" % lines[-20:])
    wait_status(v, "start", heading=315, pitch=0, x="512.0", y="512.0")

    pitch_step = HEIGHT // 20
    steps = [  # (what is done, the fields expected afterwards)
        (lambda: v.key("i"), dict(pitch=pitch_step)),
        (lambda: v.key("k", "k"), dict(pitch=-pitch_step)),
        (lambda: v.key("o"), dict(pitch=0)),
        (lambda: (xdotool("mousemove", "320", "240"), xdotool("click", "4")), dict(pitch=pitch_step)),
        (lambda: xdotool("click", "5"), dict(pitch=0)),
        # w: 0.8 cells forward at heading 315 degrees, (+0.566, +0.566)
        (lambda: v.key("w"), dict(x="512.6", y="512.6", heading=315)),
        (lambda: v.key("s"), dict(x="512.0", y="512.0")),
        (lambda: v.key("a"), dict(heading=320)),
        (lambda: v.key("d"), dict(heading=315)),
        # The cursor block and its keypad twins, through the platform's key table.
        (lambda: v.key("Up"), dict(x="512.6", y="512.6")),
        (lambda: v.key("KP_Down"), dict(x="512.0", y="512.0")),
        (lambda: v.key("End"), dict(x="511.4", y="512.6")),
        (lambda: v.key("Next"), dict(x="512.0", y="512.0")),
        (lambda: v.key("Left"), dict(heading=320)),
        (lambda: v.key("KP_Right"), dict(heading=315)),
        # The speed keys: at 2x w flies 1.6 cells (+1.131, +1.131), Page Up
        # climbs 2 units; turns keep their 5 degrees.
        (lambda: v.key("plus", "w"), dict(x="513.1", y="513.1", heading=315)),
        (lambda: v.key("a", "d", "s"), dict(x="512.0", y="512.0", heading=315)),
        (lambda: v.key("minus", "w"), dict(x="512.6", y="512.6")),
        (lambda: v.key("s"), dict(x="512.0", y="512.0")),
        # The pitch keys stop at the screen's height: 21 steps of 24 rows give 480.
        (lambda: v.key(*(["i"] * 21)), dict(pitch=480)),
        (lambda: v.key("o"), dict(pitch=0)),
    ]
    for act, expected in steps:
        act()
        wait_status(v, "after a key", **expected)
    v.key("minus")
    v.wait_for_text("flight speed 1/2x (- / +)")
    v.key("equal")
    v.wait_for_text("flight speed 1x (- / +)")

    # 30 counts to the right at the default gain of 3 turn by 30 * 3 * 0.2 = 18 degrees.
    xdotool("mousedown", "1")
    v.wait_until("pointer held at the centre", lambda: pointer_location() == (319, 239))
    xdotool("mousemove_relative", "--", "30", "0")
    wait_status(v, "a 30-count stroke", heading=297)
    xdotool("mouseup", "1")

    v.key("F1")
    v.wait_until("the overlay gone", lambda: not any(HELP_LINE in l for l in v.lines()))
    end_with_esc(v)


def pitch_matches_render():
    """i moves the horizon down by a twentieth of the screen: the frame is the
    engine's picture with that horizon offset, not the level one."""
    step = HEIGHT // 20
    v = Viewer("pitch", more_script="HORIZON %d;\nRENDER 'pitch.ppm';\nHORIZON 0;\n" % step)
    v.send_line("1")
    v.find_window()
    body = (0, 2 * CELL_H, WIDTH, HEIGHT)
    level = Image.open(v.file("ref.ppm")).convert("RGB")
    pitched = Image.open(v.file("pitch.ppm")).convert("RGB")
    check(mean_abs_difference(level, pitched, body) > 10, "the offset changes the engine's picture")
    like = lambda reference: lambda: (lambda image: image if mean_abs_difference(image, reference, body) < 6 else None)(
        v.capture())
    v.wait_until("a level frame like ref.ppm", like(level))
    v.key("i")
    frame = v.wait_until("a frame like pitch.ppm", like(pitched))
    log("pitched frame differs from pitch.ppm by %.2f on average" % mean_abs_difference(frame, pitched, body))
    v.key("o")
    v.wait_until("level again", like(level))
    end_with_esc(v)


def quadrant_colour(v, colour):
    """A frame whose bottom right quarter (far from any corner a small port
    would fill) is dominated by the channel `colour` (0 red, 2 blue)."""
    def frame():
        image = v.capture()
        mean = ImageStat.Stat(image.crop((WIDTH // 2, HEIGHT // 2, WIDTH, HEIGHT))).mean
        others = [m for i, m in enumerate(mean) if i != colour]
        return image if all(mean[colour] > m + 20 for m in others) else None
    return frame


def console_runs():
    """A console run with a RENDERPORT of its own, ended by Ctrl-D: its picture
    keeps its size, the frames fill the screen again, and a second run reads
    its statements."""
    v = start_steady("console")
    v.key("Return")
    v.wait_for_text('Enter "#eof" to close input')
    for statement in ("FOGCOLOR 1,0,0;", "RENDERPORT 64,48;", "RENDER 'small.ppm';"):
        v.type(statement)
        v.key("Return")
    v.wait_until("small.ppm", lambda: os.path.exists(v.file("small.ppm")))
    v.key("ctrl+d")
    v.wait_until("red frames over the whole screen", quadrant_colour(v, 0))
    small = v.wait_until("small.ppm complete", lambda: (lambda i: i if i.size == (64, 48) else None)(
        Image.open(v.file("small.ppm"))))
    check(small.size == (64, 48), "the console's picture keeps its port: %r" % (small.size,))

    v.key("Return")
    v.wait_for_text('Enter "#eof" to close input')
    v.type("NOSUCH;")
    v.key("Return")
    v.type("FOGCOLOR 0,0,1;")
    v.key("Return")
    v.type("#eof")
    v.key("Return")
    v.wait_until("blue frames: the second run's statement took effect", quadrant_colour(v, 2))

    # A missing file ends only its console run (the rest of its line is
    # dropped); the frames go on and the next run's statement takes effect.
    v.key("Return")
    v.wait_for_text('Enter "#eof" to close input')
    v.type("LOADCOLORMAP 'missing.ppm'; FOGCOLOR 0,1,0;")
    v.key("Return")
    note = "note: the console run ends here (it would have ended the program with status 2); the view goes on"
    v.wait_until("the note that the run ended", lambda: note in v.read("stderr.txt"))
    v.wait_until("the prompt gone", lambda: not any('Enter "#eof" to close input' in l for l in v.lines()))
    check(quadrant_colour(v, 2)(), "the frames after the stopped run are blue as before it")
    v.key("Return")
    v.wait_for_text('Enter "#eof" to close input')
    v.type("FOGCOLOR 1,0,0;")
    v.key("Return")
    v.type("#eof")
    v.key("Return")
    v.wait_until("red frames: the run after the stopped one took effect", quadrant_colour(v, 0))
    end_with_esc(v, extra_err=True)
    check(re.search(r"<stdin>:(\d+):1: error: cannot open \"missing.ppm\": .*\n<stdin>:\1:1: " + re.escape(note),
                    v.read("stderr.txt")),
          "the stopped run is not located on standard error: %r" % v.read("stderr.txt"))
    # A console mistake is located as <stdin>, lines counting on over the runs.
    check(re.match(r"<stdin>:\d+:1: error: Command NOSUCH is not found\n", v.read("stderr.txt")),
          "the console error is not located on standard error: %r" % v.read("stderr.txt"))


def screenshots():
    """p writes the engine's frame, without the text over it, as the next free
    ddviewer-NNNN.png in the --screenshots folder: the same pixels as the
    engine's RENDER of the same view; the screen says where it went."""
    # A still fog clock from here on: every frame is the picture of still.ppm.
    v = Viewer("shots", args=("--screenshots", "pics", "start.qns"),
               more_script="FOGDT 0;\nRENDER 'still.ppm';\n")
    os.makedirs(v.file("pics"))
    with open(v.file("pics/ddviewer-0001.png"), "wb") as f:
        f.write(b"taken")
    v.send_line("1")
    v.find_window()
    v.wait_for_text("Clocks per frame:")
    still = Image.open(v.file("still.ppm")).convert("RGB")
    v.key("F1")   # the help and the timing line over the frame stay out of the picture
    v.wait_for_text(HELP_LINE)
    v.key("p")
    saved = "ddviewer: screenshot saved to " + os.path.join(os.path.realpath(v.dir), "pics", "ddviewer-0002.png")
    v.wait_until("the screenshot's line on standard error", lambda: saved in v.read("stderr.txt"))
    lines = v.wait_for_text("Screenshot saved:")
    check(lines[-1].endswith("ddviewer-0002.png") or lines[-2].endswith("ddviewer-0002.png") or
          "ddviewer-0002.png" in "".join(lines[-3:]), "the screen says where: %r" % lines[-3:])
    shot = Image.open(v.file("pics/ddviewer-0002.png"))
    check(shot.format == "PNG" and shot.size == (WIDTH, HEIGHT), "screenshot %s %r" % (shot.format, shot.size))
    differing = ImageChops.difference(shot.convert("RGB"), still).getbbox()
    check(differing is None, "the screenshot differs from the engine's RENDER within %r" % (differing,))
    check(v.read("pics/ddviewer-0001.png", "rb") == b"taken", "an existing file was replaced")
    v.wait_until("the note gone", lambda: not any("Screenshot saved:" in l for l in v.lines()))

    # v records the flight as keyframes into the same folder; the screen says
    # so all the while, and the stop writes the camera then as the last key.
    v.key("F1")
    v.key("v")
    flight = os.path.join(os.path.realpath(v.dir), "pics", "ddviewer-flight-0001.qnp")
    v.wait_until("the recording's line", lambda: "ddviewer: recording the flight to " + flight in v.read("stderr.txt"))
    v.wait_for_text("Recording the flight (v stops):")
    v.key("Up", "Up")
    v.key("v")
    v.wait_until("the stop's line", lambda: "keys in " + flight in v.read("stderr.txt"))
    keys = re.findall(r"^KEYFRAME (.*);$", v.read("pics/ddviewer-flight-0001.qnp"), re.M)
    check(len(keys) >= 2, "the flight holds %d keys" % len(keys))
    first, last = [[float(x) for x in k.split(",")] for k in (keys[0], keys[-1])]
    check(first[:3] == [0, 512, 512] and abs(last[2] - 513.13) < 0.01 and abs(last[1] - 513.13) < 0.01,
          "the flight's first and last keys: %s, %s" % (first, last))
    v.wait_until("the recording's note gone", lambda: not any("Recording the flight" in l for l in v.lines()))
    end_with_esc(v, extra_err=True)


def video_modes():
    """At a terminal the menu lists the display's modes (a 16:9 one included)
    on standard error; a mode larger than the desktop becomes a window that
    fits; a listed mode is chosen by its letter."""
    v = Viewer("modes-fit", tty=True)
    v.send_line("5")
    v.find_window()
    v.wait_for_text("Clocks per frame:")
    check(v.capture().size == (1280, 960), "1600x1200 fitted to the desktop as %dx%d" % v.capture().size)
    end_with_esc(v, extra_err=True)
    err = v.read("stderr.txt")
    check(" a 1280x720 (window)\n" in err, "16:9 mode listed at a terminal: %r" % err)
    check("ddviewer: a 1600x1200 window would not fit on the 1280x1024 desktop; using 1280x960\n" in err,
          "fitting said on standard error: %r" % err)
    out = v.read("stdout.txt")
    check("Select videomode:\n 1 640x480\n 2 800x600\n 3 1024x768\n 4 1280x1024\n 5 1600x1200\n"
          "Or press q to quit\n" in out, "the menu on standard output is unchanged")
    check("1279 959" not in out, "screen size line goes to the screen")

    v = Viewer("modes-letter")
    v.send_line("a")
    v.find_window()
    v.wait_for_text("Clocks per frame:")
    check(v.capture().size == (1280, 720), "mode a opens %dx%d" % v.capture().size)
    end_with_esc(v)


def dropped_files():
    """Files dropped on the window by a real XDND drag source load as what
    their content is: a grey PNG as the height map, an RGB PNG as the ground's
    colours; the next frame is the picture quarlen's RENDER makes of a script
    loading the same files; the screen and standard error say what each
    became, F1 names them. A drop of files that cannot be loaded says why for
    each, changes nothing and the viewer goes on."""
    v = Viewer("drop", args=("--screenshots", "pics", "start.qns"), more_script="FOGDT 0;\n")
    os.makedirs(v.file("pics"))
    # Non-square and smaller than the map: the loads fit and resample them.
    Image.frombytes("L", (96, 64), bytes((x * 5 + y * 3 + (x * y) % 23) % 256 for y in range(64)
                                         for x in range(96))).save(v.file("hills.png"))
    Image.frombytes("RGB", (40, 40), bytes(c for y in range(40) for x in range(40)
                                           for c in (x * 6, y * 6, 255 - x * 3))).save(v.file("paint.png"))
    with open(v.file("notes.txt"), "w") as f:
        f.write("not a map\n")
    with open(v.file("paint.png"), "rb") as f:
        whole = f.read()
    with open(v.file("cut.png"), "wb") as f:
        f.write(whole[:len(whole) // 2])

    def reference(name, loads):
        with open(v.file(name + ".qns"), "w") as f:
            f.write(START_SCRIPT + "FOGDT 0;\n" + loads + "RENDER '%s.ppm';\n" % name)
        result = subprocess.run([QUARLEN, name + ".qns"], cwd=v.dir, capture_output=True, timeout=PATIENCE)
        check(result.returncode == 0, "quarlen %s.qns: status %d, %r" % (name, result.returncode, result.stderr))
        return Image.open(v.file(name + ".ppm")).convert("RGB")

    def drop(*names):
        result = subprocess.run([DROPPER, v.window, *[v.file(n) for n in names]], capture_output=True, text=True,
                                timeout=PATIENCE)
        check(result.returncode == 0, "the drop of %s: status %d, %s" % (names, result.returncode, result.stderr))

    shots = [0]

    def screenshot():
        shots[0] += 1
        name = "pics/ddviewer-%04d.png" % shots[0]
        v.key("p")
        v.wait_until(name, lambda: "screenshot saved to" in v.read("stderr.txt") and
                     v.read("stderr.txt").count("screenshot saved to") == shots[0])
        return Image.open(v.file(name)).convert("RGB")

    def stderr_line(start):
        return v.wait_until("a line %r on standard error" % start,
                            lambda: next((l for l in v.read("stderr.txt").splitlines() if l.startswith(start)), None))

    v.send_line("1")
    v.find_window()
    v.wait_for_text("Clocks per frame:")
    heights = reference("heights", "LOADHEIGHTMAP 'hills.png';\n")
    both = reference("both", "LOADHEIGHTMAP 'hills.png';\nLOADGROUNDCOLORS 'paint.png';\n")
    before = screenshot()
    check(ImageChops.difference(before, heights).getbbox() is not None, "the height map changes nothing in view")

    prefix = 'ddviewer: dropped file "%s" ' % os.path.realpath(v.file("hills.png"))
    drop("hills.png")
    line = stderr_line(prefix)
    check(line.startswith(prefix + "loaded as the height map: 8-bit grey PNG, 96 x 64; heights 0..") and
          "fitted to 0..256 units; triangle filter to 1024 x 1024" in line, "the height map's line: %r" % line)
    v.wait_for_text("loaded as the height map:")
    differing = ImageChops.difference(screenshot(), heights).getbbox()
    check(differing is None, "the frame after the height map's drop differs from RENDER within %r" % (differing,))

    drop("paint.png")
    line = stderr_line('ddviewer: dropped file "%s" ' % os.path.realpath(v.file("paint.png")))
    check(line.endswith(" loaded as the ground's colours: 8-bit RGB PNG, 40 x 40; triangle filter to 1024 x 1024;"
                        " lit"), "the colours' line: %r" % line)
    v.wait_for_text("loaded as the ground's colours:")
    differing = ImageChops.difference(screenshot(), both).getbbox()
    check(differing is None, "the frame after the colours' drop differs from RENDER within %r" % (differing,))

    v.key("F1")
    lines = v.wait_for_text(HELP_LINE)
    text = "".join(lines)
    check("heights: " in text and "hills.png" in text and "colours: " in text and "paint.png" in text,
          "the overlay names the dropped files: %r" % lines[-8:])
    v.key("F1")

    # Files that cannot be loaded, in one drop: each one's reason; the view stays.
    drop("notes.txt", "cut.png")
    notes = stderr_line('ddviewer: dropped file "%s" ' % os.path.realpath(v.file("notes.txt")))
    check(" cannot be loaded as a height map: " in notes, "the text file's line: %r" % notes)
    cut = stderr_line('ddviewer: dropped file "%s" ' % os.path.realpath(v.file("cut.png")))
    check(" cannot be loaded as ground colours: " in cut, "the cut picture's line: %r" % cut)
    v.wait_for_text("cannot be loaded as")
    differing = ImageChops.difference(screenshot(), both).getbbox()
    check(differing is None, "a refused drop changed the frame within %r" % (differing,))
    end_with_esc(v, extra_err=True)


def main():
    os.makedirs(SCRATCH, exist_ok=True)
    only = os.environ.get("QN_E2E_ONLY", "").split(",")
    for scenario in (menu_choices, no_display, full_session, captured_steering, alternative_steering, close_in_prompt,
                     close_in_loop, overlay_keys_and_pointer, console_runs, video_modes, pitch_matches_render,
                     screenshots, dropped_files):
        if only != [""] and scenario.__name__ not in only:
            continue
        log("== " + scenario.__name__)
        try:
            scenario()
        except Exception as error:  # one broken scenario must not hide the others
            failures.append("%s: %s" % (scenario.__name__, error))
            print("FAIL:", scenario.__name__, error, flush=True)
        for viewer in viewers:   # a failed scenario leaves no window behind for the next
            if viewer.proc.poll() is None:
                viewer.proc.kill()
                viewer.proc.wait()
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("all ddviewer end-to-end checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
