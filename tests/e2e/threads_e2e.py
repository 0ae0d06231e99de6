#!/usr/bin/python3
"""End-to-end test of the thread count: QN_THREADS and --threads.

  threads_e2e.py QUARLEN [VIEWER ...]

Runs one scene (synthesis, pictures, a partial resynthesis, the height map)
under many thread counts: standard output, the exit status and every file
written must be the same as with one thread, and standard error empty. A bad
QN_THREADS must give exactly one line on standard error and change nothing
else; a bad --threads is a bad argument (status 64) in every program. Each
VIEWER is run with --help, which needs no display.
"""

import os
import re
import subprocess
import sys
import tempfile

SCENE = """RENDERPORT 37, 23;
OUT AT '%.ppm';
SETSEED 11;
CAMERA 300, 410, 60, 0.7, 300;
RENDER 'first';
SUNPOS 0.3, 0.9;
CAMERA 520, 80, 45, -2.1;
RENDER 'second';
WRITETERRAGENRAW;
"""

CLOCKS = re.compile(r"Clocks per frame:[0-9]+ per pixel:[0-9]+")


def run(command, env_value, cwd):
    env = dict(os.environ)
    env.pop("QN_THREADS", None)
    if env_value is not None:
        env["QN_THREADS"] = env_value
    proc = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          cwd=cwd, env=env, timeout=300)
    return proc.returncode, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")


def run_scene(quarlen, args, env_value):
    """Status, standard output with the clock counts masked, standard error, {file: bytes}."""
    with tempfile.TemporaryDirectory() as scratch:
        with open(os.path.join(scratch, "scene.qns"), "w") as f:
            f.write(SCENE)
        status, out, err = run([quarlen] + args, env_value, scratch)
        files = {}
        for name in sorted(os.listdir(scratch)):
            with open(os.path.join(scratch, name), "rb") as f:
                files[name] = f.read()
    return status, CLOCKS.sub("Clocks per frame:#", out), err, files


def main():
    quarlen, viewers = sys.argv[1], sys.argv[2:]
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    reference = run_scene(quarlen, ["--threads", "1", "scene.qns"], None)
    status, out, err, files = reference
    check(status == 0 and err == "", "one thread: status %d, stderr %r" % (status, err))
    check(sorted(files) == ["first.ppm", "scene.qns", "second.ppm", "terra.raw"], "files written: %s" % sorted(files))
    check(out.count("Clocks per frame:#") == 2, "two frames reported")

    all_threads = None
    good = [([], None), (["scene.qns", "--threads", "2"], None), (["--threads=3", "scene.qns"], None),
            (["--threads", "7", "scene.qns"], None), (["scene.qns"], "2"), (["scene.qns"], "7"),
            (["--threads", "2", "scene.qns"], "junk"), (["scene.qns"], "")]
    for args, env_value in good:
        if not args:
            args = ["scene.qns"]
        what = "%s QN_THREADS=%r" % (" ".join(args), env_value)
        result = run_scene(quarlen, args, env_value)
        check(result == reference, "%s differs from one thread (stderr %r)" % (what, result[2]))

    # A bad variable is named and all threads are used; a bad option is a bad argument.
    bad = [(["scene.qns"], "100000", "QN_THREADS value \"100000\""),
           (["scene.qns"], "1.5", "QN_THREADS value \"1.5\"")]
    for args, env_value, named in bad:
        what = "%s QN_THREADS=%r" % (" ".join(args), env_value)
        status, out, err, files = run_scene(quarlen, args, env_value)
        lines = err.split("\n")
        match = re.fullmatch(re.escape("quarlen: %s is not a thread count from 1 to 256; using " % named)
                             + r"([0-9]+) \(all hardware threads\)", lines[0])
        check(len(lines) == 2 and lines[1] == "" and match is not None, "%s: stderr %r" % (what, err))
        if match:
            all_threads = all_threads or int(match.group(1))
            check(int(match.group(1)) == all_threads, "%s: a different default" % what)
        check((status, out, files) == (reference[0], reference[1], reference[3]),
              "%s: output or files differ from one thread" % what)

    refused = [(["--threads", "0", "scene.qns"], "--threads 0", "not a thread count from 1 to 256"),
               (["scene.qns", "--threads=-3"], "--threads=-3", "not a thread count from 1 to 256"),
               (["--threads", "lots", "scene.qns"], "--threads lots", "not a thread count from 1 to 256"),
               (["scene.qns", "--threads"], "--threads", "needs a value N"),
               (["--threads=2", "--threads=2", "scene.qns"], "--threads", "given twice")]
    programs = [quarlen] + viewers
    for args, named, reason in refused:
        for program in programs:
            name = os.path.basename(program)
            with tempfile.TemporaryDirectory() as scratch:
                status, out, err = run([program] + args, "3", scratch)
                left = os.listdir(scratch)
            expected = "%s: bad argument '%s': %s\nTry '%s --help' for more information.\n" % (name, named, reason, name)
            check((status, out, err, left) == (64, "", expected, []),
                  "%s %s: status %d, stdout %r, stderr %r, files %s" % (name, args, status, out[:60], err, left))

    for viewer in viewers:
        name = os.path.basename(viewer)
        with tempfile.TemporaryDirectory() as scratch:
            status, out, err = run([viewer, "--threads", "9", "--help"], "nine", scratch)
        check(status == 0 and out.startswith("usage: %s" % name) and "--threads N" in out and err == "",
              "%s --threads 9 --help: status %d, output %r, stderr %r" % (name, status, out[:80], err))

    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
