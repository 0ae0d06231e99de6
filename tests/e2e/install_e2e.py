#!/usr/bin/python3
"""The install tree: `cmake --install` into a temporary prefix.

  install_e2e.py CMAKE BUILD_DIR SOURCE_DIR

Checks that the programs, tools, maps, scenes, guide and manual pages are in
their places; that every installed demo scene runs as installed from another
folder, writing its pictures there, and that they are byte for byte the
pictures the same scene writes in the project folder (opened by Pillow as
well); that `man -l` renders each page without a warning, and that each
program's page holds every line of the program's --help. A second install
with DESTDIR must write the same tree under it, naming the prefix alone.
"""

import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

PROGRAMS = ["quarlen", "colormapgen", "heightgen", "ppm2png"]
SCENES = ["default.qns", "scenes/defaultmap.qns", "scenes/flyover.qns", "scenes/imported.qns", "scenes/main.qns",
          "scenes/ownworld.qns", "scenes/elevation.qns"]


def run(command, cwd=None, env=None):
    proc = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=600)
    return proc.returncode, proc.stdout.decode("utf-8", "replace"), proc.stderr.decode("utf-8", "replace")


def pictures(folder):
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            if name.endswith(".ppm") or name.endswith(".png"):
                with open(os.path.join(root, name), "rb") as f:
                    found[name] = f.read()
    return found


def main():
    cmake, build, source = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    viewers = [v for v in ("glviewer", "ddviewer") if os.path.exists(os.path.join(build, v, v))]
    with tempfile.TemporaryDirectory() as scratch:
        prefix = os.path.join(scratch, "prefix")
        status, out, err = run([cmake, "--install", build, "--prefix", prefix])
        check(status == 0, "cmake --install: status %d\n%s" % (status, err))
        expected = ["bin/" + p for p in PROGRAMS + viewers]
        expected += ["share/quarlen/maps/natural.ppm", "share/quarlen/maps/island.raw",
                     "share/quarlen/maps/highlands.tif"]
        expected += ["share/quarlen/" + s for s in SCENES]
        expected += ["share/doc/quarlen/" + d for d in ("scripting.md", "farm.md", "README.md")]
        pages = ["share/man/man1/%s.1" % p for p in ["quarlen"] + viewers] + ["share/man/man5/quarlen-script.5"]
        for path in expected + pages:
            check(os.path.isfile(os.path.join(prefix, path)), "not installed: " + path)
        for program in PROGRAMS + viewers:
            path = os.path.join(prefix, "bin", program)
            check(os.access(path, os.X_OK), "not executable: " + path)

        # The scenes as installed, from an empty folder, against the project's own run.
        for scene in SCENES:
            here = os.path.join(scratch, "run-" + os.path.basename(scene))
            os.mkdir(here)
            status, out, err = run([os.path.join(prefix, "bin", "quarlen"), "--quiet",
                                    os.path.join(prefix, "share", "quarlen", scene)], cwd=here)
            faults = [line for line in err.splitlines() if ": error: " in line or ": warning: " in line]
            check(status == 0 and not faults, "installed %s: status %d, stderr %r" % (scene, status, err[:300]))
            written = pictures(here)
            check(written and set(written) == set(os.listdir(here)), "installed %s wrote %s" % (scene, sorted(os.listdir(here))))

            project = os.path.join(scratch, "project-" + os.path.basename(scene))
            os.makedirs(os.path.join(project, "scenes"))
            os.mkdir(os.path.join(project, "out"))
            shutil.copytree(os.path.join(source, "maps"), os.path.join(project, "maps"))
            shutil.copy(os.path.join(source, scene), os.path.join(project, scene))
            status, _, err = run([os.path.join(build, "batch", "quarlen"), "--quiet", scene], cwd=project)
            reference = pictures(os.path.join(project, "out"))
            check(status == 0 and reference == written,
                  "%s: the installed run's pictures differ from the project's (%s / %s)"
                  % (scene, sorted(written), sorted(reference)))
            for name in written:
                with Image.open(os.path.join(here, name)) as picture:
                    check(picture.size[0] > 0 and picture.size[1] > 0, "%s: %s is no picture" % (scene, name))

        # The manual pages: man renders each without a warning; a program's page is its --help.
        env = dict(os.environ, MANWIDTH="100", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
        for page in pages:
            status, text, err = run(["man", "--warnings", "-l", os.path.join(prefix, page)], env=env)
            name = os.path.basename(page).split(".")[0]
            check(status == 0 and err == "" and "NAME" in text and name in text,
                  "man -l %s: status %d, stderr %r" % (page, status, err[:300]))
            if page.startswith("share/man/man1/"):
                _, help_text, _ = run([os.path.join(prefix, "bin", name), "--help"])
                flat = " ".join(text.split())
                lines = [line.replace("usage: ", "", 1) for line in help_text.split("\n") if line.strip()]
                missing = [line for line in lines if " ".join(line.split()) not in flat]
                check(not missing, "%s's page lacks --help lines: %s" % (name, missing[:3]))
            else:
                for heading in ("Running a script", "Statements, comments and tokens", "Messages, errors and warnings"):
                    check(heading.upper() in text or heading in text, "quarlen-script(5) lacks %r" % heading)

        # DESTDIR: the same files under it; the scenes name the prefix, not the staging folder.
        stage = os.path.join(scratch, "stage")
        status, _, err = run([cmake, "--install", build, "--prefix", "/usr"], env=dict(os.environ, DESTDIR=stage))
        check(status == 0, "DESTDIR install: %s" % err)
        for path in expected + pages:
            check(os.path.isfile(os.path.join(stage, "usr", path)), "not staged: " + path)
        with open(os.path.join(stage, "usr/share/quarlen/scenes/main.qns")) as f:
            text = f.read()
        check("'/usr/share/quarlen/maps/'" in text and stage not in text, "the staged scene names %r" % text[:200])

    for failure in failures:
        print("FAIL: " + failure)
    print("install tree: %d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
