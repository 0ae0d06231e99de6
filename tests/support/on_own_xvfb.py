#!/usr/bin/python3
"""Runs a command on an X server of its own and ends with the command's status.

usage: on_own_xvfb.py COMMAND [ARGUMENT...]

The server (Xvfb) picks a free display number itself (-displayfd): servers
started at the same moment by other test runs on the machine never share one,
as two started by xvfb-run -a can, where the first to end takes the other's
server away mid-test. It runs with -noreset: a server whose last client
leaves resets and refuses connections meanwhile, which a test program that
connects again and again (a death test's children) would meet at random. The
server is stopped when the command ends."""
import os
import select
import subprocess
import sys
import time

WAIT = 60.0


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 64
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                               "-noreset"],
                              pass_fds=[write_end], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        text = b""
        deadline = time.monotonic() + WAIT
        while not text.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or server.poll() is not None:
                print("on_own_xvfb: Xvfb did not start", file=sys.stderr)
                return 1
            ready, _, _ = select.select([read_end], [], [], min(remaining, 1.0))
            if ready:
                chunk = os.read(read_end, 64)
                if not chunk:
                    print("on_own_xvfb: Xvfb did not report its display", file=sys.stderr)
                    return 1
                text += chunk
        env = dict(os.environ, DISPLAY=":" + text.decode().strip())
        env.pop("XAUTHORITY", None)
        return subprocess.run(sys.argv[1:], env=env).returncode
    finally:
        os.close(read_end)
        server.terminate()
        try:
            server.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


if __name__ == "__main__":
    sys.exit(main())
