#!/usr/bin/python3
"""The one command-line rule in every program: a table of argument cases.

  arguments_e2e.py QUARLEN [GLVIEWER DDVIEWER]

Each bad argument ends the program before anything runs, with status 64,
nothing on standard output and exactly the two lines of the one message form
on standard error. --version answers in both forms. -C DIR runs the script
named relative to DIR and writes its files there, from another folder; a
script that is a folder is named with the documented status. The viewers run
without a display: the script runs, then the missing display (glviewer) or
the empty console (ddviewer) ends them with status 1.
"""

import os
import shutil
import subprocess
import sys
import tempfile

SCENE = "RENDERPORT 8, 6;\nRENDER 'pic.ppm';\n"
VERSION = "1.0.0"

# (arguments, the argument named, the reason); {dir} is the scratch folder.
BAD = [
    (["--bogus"], "--bogus", "unknown option"),
    (["scene.qns", "-x"], "-x", "unknown option"),
    (["--bogus=3"], "--bogus=3", "unknown option"),
    (["--quiet", "-q"], "-q", "given twice"),
    (["-C", "a", "--chdir", "b"], "--chdir", "given twice"),
    (["--quiet=yes"], "--quiet=yes", "takes no value"),
    (["--version=1"], "--version=1", "takes no value"),
    (["--threads"], "--threads", "needs a value N"),
    (["scene.qns", "-C"], "-C", "needs a value DIR"),
    (["--threads=0"], "--threads=0", "not a thread count from 1 to 256"),
    (["-C", "nowhere", "scene.qns"], "-C nowhere", "cannot enter it: No such file or directory"),
    (["-C", "file.txt", "scene.qns"], "-C file.txt", "cannot enter it: Not a directory"),
    (["--chdir="], "--chdir=", "needs a folder"),
    (["--help", "--bogus"], "--bogus", "unknown option"),       # no help for a bad line
]
# Each program's own.
OWN_BAD = {
    "quarlen": [(["--frames", "3-1"], "--frames 3-1", "give A-B with 0 <= A <= B, A, or A-"),
                (["--frames"], "--frames", "needs a value A-B"),
                (["a.qns", "b.qns"], "b.qns", "give at most one script, then '-'"),
                (["-", "-"], "-", "given twice")],
    "glviewer": [(["--size", "0x5"], "--size 0x5", "give WxH, each side from 1 to 16384"),
                 (["-geometry"], "-geometry", "needs a value WxH+X+Y"),
                 (["--m1"], "--m1", "unknown option")],
    "ddviewer": [(["--frames", "x"], "--frames x", "not a whole number of frames from 1 to 1000000000"),
                 (["--pointer-gain=0,3"], "--pointer-gain=0,3", "give two whole numbers from 1 to 100 such as 3,8"),
                 (["--size", "5x5"], "--size", "unknown option"),
                 (["-display", ":0"], "-display", "unknown option")],
}


def run(program, args, cwd):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("QN_THREADS", None)
    proc = subprocess.run([program] + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)
    return proc.returncode, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")


FOLDERS = []


def scratch_folder():
    folder = tempfile.mkdtemp(prefix="qn-args-")
    FOLDERS.append(folder)
    os.mkdir(os.path.join(folder, "scenes"))
    with open(os.path.join(folder, "scenes", "scene.qns"), "w") as f:
        f.write(SCENE)
    with open(os.path.join(folder, "file.txt"), "w") as f:
        f.write("not a folder\n")
    os.mkdir(os.path.join(folder, "here"))
    return folder


def main():
    programs = [os.path.abspath(program) for program in sys.argv[1:]]
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    for program in programs:
        name = os.path.basename(program)
        for args, named, reason in BAD + OWN_BAD.get(name, []):
            folder = scratch_folder()
            status, out, err = run(program, args, folder)
            expected = "%s: bad argument '%s': %s\nTry '%s --help' for more information.\n" % (name, named, reason, name)
            check((status, out, err) == (64, "", expected),
                  "%s %s: status %d, stdout %r, stderr %r" % (name, args, status, out[:80], err))

        folder = scratch_folder()
        for args, expected in ((["--version"], "%s %s\nQuarlen voxel landscape renderer\n" % (name, VERSION)),
                               (["-q", "--version"], VERSION + "\n"), (["--version", "--quiet"], VERSION + "\n"),
                               (["scene.qns", "--version"], "%s %s\nQuarlen voxel landscape renderer\n" % (name, VERSION))):
            status, out, err = run(program, args, folder)
            check((status, out, err) == (0, expected, ""), "%s %s: %d %r %r" % (name, args, status, out, err))

        # -C: the script and its files are taken from the folder, from another folder, by either spelling.
        for chdir in (["-C", "../scenes"], ["--chdir=../scenes"], ["--chdir", os.path.join(folder, "scenes")]):
            picture = os.path.join(folder, "scenes", "pic.ppm")
            if os.path.exists(picture):
                os.remove(picture)
            status, out, err = run(program, chdir + ["scene.qns"], os.path.join(folder, "here"))
            check('"scene.qns" found,executing' in out, "%s %s: the script did not run: %r" % (name, chdir, out[-300:]))
            check(os.path.exists(picture), "%s %s: no picture beside the script" % (name, chdir))
            check(os.listdir(os.path.join(folder, "here")) == [], "%s %s: files in the starting folder" % (name, chdir))
            check(status == (0 if name == "quarlen" else 1), "%s %s: status %d, stderr %r" % (name, chdir, status, err))

        # Without -C the names stay relative to the current folder.
        status, out, err = run(program, ["scene.qns"], os.path.join(folder, "here"))
        check('"scene.qns" is not found!' in out, "%s without -C: %r" % (name, out[-200:]))

    # A script that is a folder: the documented status 2 for a script that cannot be read.
    folder = scratch_folder()
    status, out, err = run(programs[0], ["scenes"], folder)
    check(status == 2 and err == 'scenes: error: cannot read "scenes": Is a directory\n',
          "a folder as the script: status %d, stderr %r" % (status, err))

    for failure in failures:
        print("FAIL: " + failure)
    print("%d programs, %d failures" % (len(programs), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    finally:
        for scratch in FOLDERS:
            shutil.rmtree(scratch, ignore_errors=True)
