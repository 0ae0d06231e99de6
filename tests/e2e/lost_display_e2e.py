#!/usr/bin/python3
"""Both viewers losing their display, and ddviewer's stop signals, on X servers
of their own.

usage: lost_display_e2e.py GLVIEWER DDVIEWER [--sanitized]

Each case starts a private Xvfb, runs a viewer until its window shows frames,
then kills the server, kills the viewer's connection (xdotool windowkill),
destroys its window from another client (xdotool windowclose; also while the
window is unmapped or covered, and right after a resize) or sends it
SIGTERM or SIGINT (also while unmapped); or resizes glviewer's window beyond the memory it may use (left out
under a sanitizer, whose shadow memory does not fit under a limit). Every case must end through the normal shut-down: a line naming the
cause, the closing banner, ddviewer's log-file line, and a known status; never
a crash, never a viewer left running.
"""
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import time

GLVIEWER, DDVIEWER = sys.argv[1:3]
SANITIZED = "--sanitized" in sys.argv[3:]
PATIENCE = 120.0
SCRIPT = "RENDERPORT 64,48;\nFAR 64;\n"
BANNER = ["", "Quarlen voxel landscape renderer",
          "version 1.0 - scene scripts in, pictures out; default script default.qns"]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)
    return condition


class Server:
    """An Xvfb on a display number of its own, far from those that xvfb-run -a
    and other tests pick, started and probed until it takes connections."""

    def __init__(self):
        import random
        self.started = False
        for _ in range(50):
            number = random.randrange(300, 900)
            if os.path.exists("/tmp/.X%d-lock" % number):
                continue
            self.display = ":%d" % number
            # -noreset: the probe's connection is the server's first client, and
            # when it closes a server would otherwise reset and turn the viewer away.
            self.proc = subprocess.Popen(["Xvfb", self.display, "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                          "-noreset"],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.time() + PATIENCE
            while time.time() < deadline and self.proc.poll() is None:
                probe = subprocess.run(["xdotool", "getdisplaygeometry"], env=dict(os.environ, DISPLAY=self.display),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if probe.returncode == 0:
                    self.started = True
                    return
                time.sleep(0.1)
            self.kill()
        raise RuntimeError("no X server could be started")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if not self.started:
            return      # what is there belongs to another server
        number = self.display[1:]
        for stale in ("/tmp/.X%s-lock" % number, "/tmp/.X11-unix/X%s" % number):
            try:
                os.unlink(stale)
            except OSError:
                pass


def xdotool(display, *args):
    return subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=display),
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=PATIENCE).stdout.decode().split()


class Viewer:
    def __init__(self, program, display, folder, menu_choice, memory=None):
        self.folder = folder
        with open(os.path.join(folder, "s.qns"), "w") as f:
            f.write(SCRIPT)
        self.out = open(os.path.join(folder, "out.txt"), "wb")
        self.err = open(os.path.join(folder, "err.txt"), "wb")
        env = dict(os.environ, DISPLAY=display, LSAN_OPTIONS="detect_leaks=0")
        limit = (lambda: resource.setrlimit(resource.RLIMIT_AS, (memory, memory))) if memory else None
        self.proc = subprocess.Popen([program, "s.qns"], cwd=folder, stdin=subprocess.PIPE, stdout=self.out,
                                     stderr=self.err, env=env, preexec_fn=limit)
        if menu_choice:
            self.proc.stdin.write(b"1\n")
            self.proc.stdin.flush()

    def wait_for_window(self, display, name):
        deadline = time.time() + PATIENCE
        while time.time() < deadline and self.proc.poll() is None:
            windows = xdotool(display, "search", "--name", name)
            if windows:
                time.sleep(1.5)     # a few frames
                return windows[0]
            time.sleep(0.2)
        return None

    def wait_for_output(self, text):
        deadline = time.time() + PATIENCE
        while time.time() < deadline and self.proc.poll() is None:
            with open(os.path.join(self.folder, "out.txt"), "rb") as f:
                if text.encode() in f.read():
                    time.sleep(0.3)     # the menu's read has begun
                    return True
            time.sleep(0.1)
        return False

    def finish(self):
        """Ends the input (the closing banner waits for a line), then waits for the end."""
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        try:
            status = self.proc.wait(timeout=PATIENCE)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            status = None
        self.out.close()
        self.err.close()
        with open(os.path.join(self.folder, "out.txt"), "rb") as f:
            lines = f.read().decode("latin-1").splitlines()
        with open(os.path.join(self.folder, "err.txt"), "rb") as f:
            err = f.read().decode("latin-1")
        return status, lines, err

    def log_lines(self):
        try:
            with open(os.path.join(self.folder, "log.txt"), "rb") as f:
                return f.read().decode("latin-1").splitlines()
        except FileNotFoundError:
            return []


def run_case(name, program, window_name, action, expect_status, expect_line, expect_err=None, menu_choice=True,
             memory=None):
    print("== " + name, flush=True)
    server = Server()
    try:
        with tempfile.TemporaryDirectory(prefix="lost_display_") as folder:
            viewer = Viewer(program, server.display, folder, menu_choice, memory)
            if window_name:
                window = viewer.wait_for_window(server.display, window_name)
                if window is None:
                    if viewer.proc.poll() is None:
                        viewer.proc.kill()
                    status, lines, err = viewer.finish()
                    check(False, "%s: no window appeared (status %s)\n%s\n%s" % (
                        name, status, "\n".join(lines[-10:]), err))
                    return
            else:
                window = None
                check(viewer.wait_for_output("Or press q to quit"), "%s: the menu did not appear" % name)
            action(server, viewer, window)
            status, lines, err = viewer.finish()
            check(status == expect_status, "%s: status %s, expected %d\n%s\n%s" % (
                name, status, expect_status, "\n".join(lines[-8:]), err))
            if expect_line:
                tail = lines[-4:]
                check(len(tail) == 4 and re.fullmatch(expect_line, tail[0]) and tail[1:] == BANNER,
                      "%s: does not end with %r and the closing banner:\n%s" % (name, expect_line, "\n".join(lines[-6:])))
            if expect_err is not None:
                check(err == expect_err, "%s: standard error %r, expected %r" % (name, err, expect_err))
            if program == DDVIEWER:
                log = viewer.log_lines()
                check(log and log[-1].endswith(" normally terminated."), "%s: no log-file line: %r" % (name, log))
    finally:
        server.kill()


def kill_server(server, viewer, window):
    server.kill()


def window_kill(server, viewer, window):
    xdotool(server.display, "windowkill", window)


def window_close(server, viewer, window):
    xdotool(server.display, "windowclose", window)


def wait_until_still(viewer, seconds=1.0):
    """Waits until the viewer's output has not grown for `seconds`: a hidden or
    covered window draws nothing, and the viewer has then taken in the change
    however slow the machine is (bounded by PATIENCE)."""
    path = os.path.join(viewer.folder, "out.txt")
    deadline = time.time() + PATIENCE
    size, since = -1, time.time()
    while time.time() < deadline and viewer.proc.poll() is None:
        now = os.path.getsize(path)
        if now != size:
            size, since = now, time.time()
        elif time.time() - since >= seconds:
            return True
        time.sleep(0.1)
    return False


def unmap_then_close(server, viewer, window):
    xdotool(server.display, "windowunmap", window)
    check(wait_until_still(viewer), "unmapped window: the viewer kept drawing")
    xdotool(server.display, "windowclose", window)


class Cover:
    """A window of another client over the whole screen (no window manager: a
    newly mapped window is on top)."""

    def __init__(self, display):
        self.proc = subprocess.Popen(["xlogo", "-geometry", "1024x768+0+0"], env=dict(os.environ, DISPLAY=display),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + PATIENCE
        while time.time() < deadline and self.proc.poll() is None:
            if xdotool(display, "search", "--onlyvisible", "--class", "xlogo"):
                return
            time.sleep(0.1)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def cover_then_close(server, viewer, window):
    cover = Cover(server.display)
    try:
        check(wait_until_still(viewer), "covered window: the viewer kept drawing")
        xdotool(server.display, "windowclose", window)
    finally:
        cover.stop()


def resize_then_close(server, viewer, window):
    xdotool(server.display, "windowsize", window, "80", "60")
    xdotool(server.display, "windowclose", window)


def unmap_then_signal(server, viewer, window):
    xdotool(server.display, "windowunmap", window)
    check(wait_until_still(viewer), "unmapped window: the viewer kept drawing")
    viewer.proc.send_signal(signal.SIGTERM)


def resize_beyond_memory(server, viewer, window):
    xdotool(server.display, "windowsize", window, "20000", "20000")


def send(sig):
    def action(server, viewer, window):
        viewer.proc.send_signal(sig)
    return action


def sockets(pid):
    """How many sockets the process holds (its connections to the server)."""
    count = 0
    try:
        for name in os.listdir("/proc/%d/fd" % pid):
            try:
                count += os.readlink("/proc/%d/fd/%s" % (pid, name)).startswith("socket:")
            except OSError:
                pass
    except OSError:
        pass
    return count


def start_up_crash_cases(program, attempts):
    """The server killed while a viewer starts its video (glutInit and GLX's
    start-up, SDL's video start-up, where Mesa can crash on the broken
    connection): at a spread of moments after the viewer's first connection to
    the server. Every attempt must end with status 1 through the shut-down, as a
    lost display, or as no display when the server was gone before the viewer
    looked (ddviewer: no video mode, its menu then meets the end of the input)."""
    name = os.path.basename(program)
    print("== %s, server killed during start-up (%d attempts)" % (name, attempts), flush=True)
    ending = re.compile(r"%s: (lost the connection to the display|display error: .*|no display available .*|"
                        r"no video mode was chosen before the end of the input)" % name)
    statuses = []
    for attempt in range(attempts):
        server = Server()
        try:
            with tempfile.TemporaryDirectory(prefix="lost_display_") as folder:
                viewer = Viewer(program, server.display, folder, program == DDVIEWER)
                deadline = time.time() + PATIENCE
                while time.time() < deadline and viewer.proc.poll() is None and not sockets(viewer.proc.pid):
                    time.sleep(0.002)
                time.sleep(0.1 * attempt / max(attempts - 1, 1))
                server.kill()
                status, lines, err = viewer.finish()
                statuses.append(status)
                said = [l for l in lines + err.splitlines() if ending.fullmatch(l)]
                check(status == 1 and said and lines[-3:] == BANNER,
                      "%s start-up attempt %d: status %s\n%s\n%s" % (name, attempt, status, "\n".join(lines[-6:]), err))
        finally:
            server.kill()
    print("statuses:", statuses, flush=True)


def main():
    lost = r"ddviewer: lost the connection to the display"
    run_case("ddviewer, server killed", DDVIEWER, "DirectX", kill_server, 1, lost)
    run_case("ddviewer, connection killed", DDVIEWER, "DirectX", window_kill, 1, lost)
    run_case("ddviewer, window destroyed", DDVIEWER, "DirectX", window_close, 1, r"ddviewer: display error: (GLX)?Bad.*")
    run_case("ddviewer, SIGTERM while showing frames", DDVIEWER, "DirectX", send(signal.SIGTERM), 0, None,
             expect_err="Esc pressed\n")
    run_case("ddviewer, SIGINT at the video-mode menu", DDVIEWER, None, send(signal.SIGINT), 128 + signal.SIGINT,
             r"Or press q to quit", expect_err="ddviewer: stopped by signal 2\n", menu_choice=False)
    run_case("glviewer, server killed", GLVIEWER, "Quarlen", kill_server, 1,
             r"glviewer: lost the connection to the display")
    run_case("glviewer, connection killed", GLVIEWER, "Quarlen", window_kill, 1,
             r"glviewer: lost the connection to the display")
    run_case("glviewer, window destroyed", GLVIEWER, "Quarlen", window_close, 1, r"glviewer: X error: Bad.*")
    # A hidden or covered window draws nothing, so only a call that names the
    # window can tell that it has gone.
    destroyed = r"glviewer: X error: Bad.*"
    run_case("glviewer, window unmapped, then destroyed", GLVIEWER, "Quarlen", unmap_then_close, 1, destroyed)
    run_case("glviewer, window covered, then destroyed", GLVIEWER, "Quarlen", cover_then_close, 1, destroyed)
    run_case("glviewer, window destroyed right after a resize", GLVIEWER, "Quarlen", resize_then_close, 1, destroyed)
    start_up_crash_cases(GLVIEWER, 8)
    start_up_crash_cases(DDVIEWER, 8)
    run_case("glviewer, SIGTERM while unmapped", GLVIEWER, "Quarlen", unmap_then_signal, 0, None, expect_err="")
    for sig in (signal.SIGTERM, signal.SIGINT):
        run_case("glviewer, %s while showing frames" % sig.name, GLVIEWER, "Quarlen", send(sig), 0,
                 r"(redrawing\.\.\.|Clocks per frame:.*|)", expect_err="")
    if not SANITIZED:
        # 1.6 GB of display buffer for a 20000 x 20000 window, under a 1.5 GB limit.
        run_case("glviewer, resized beyond its memory", GLVIEWER, "Quarlen", resize_beyond_memory, 6,
                 r".*", expect_err="glviewer: out of memory, exiting\n", memory=1500 << 20)
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("all cases ended through the shut-down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
