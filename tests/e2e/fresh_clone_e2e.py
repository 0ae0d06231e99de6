"""A demo scene runs from a fresh clone: the files git tracks at HEAD (as a
clone has them, out/ included) and the built quarlen, nothing made by hand.
The clone also configures as ./run.sh builds it, with the tests off and
neither GoogleTest nor Google Benchmark to be found, into the programs and
tools alone.

usage: fresh_clone_e2e.py SOURCE_DIR path/to/quarlen
"""
import os
import re
import subprocess
import sys
import tempfile


def main(argv):
    source, quarlen = argv[1], os.path.abspath(argv[2])
    if subprocess.run(["git", "-C", source, "rev-parse", "HEAD"], capture_output=True).returncode != 0:
        print("not a git checkout: nothing to clone")
        return 0
    with tempfile.TemporaryDirectory(prefix="fresh_clone_") as clone:
        archive = subprocess.run(["git", "-C", source, "archive", "HEAD"], capture_output=True, check=True).stdout
        subprocess.run(["tar", "-x", "-C", clone], input=archive, check=True)
        if not os.path.isdir(os.path.join(clone, "out")):
            print("a fresh clone has no out/ folder")
            return 1
        run = subprocess.run([quarlen, "--quiet", "scenes/flyover.qns"], cwd=clone, capture_output=True, timeout=600)
        ok = True
        if run.returncode != 0:
            print("quarlen scenes/flyover.qns ended with status %d\n%s%s" %
                  (run.returncode, run.stdout.decode(errors="replace"), run.stderr.decode(errors="replace")))
            ok = False
        frames = sorted(n for n in os.listdir(os.path.join(clone, "out")) if n.startswith("flyover"))
        expected = sorted("flyover%d.ppm" % i for i in range(10))
        if frames != expected:
            print("out/ holds %s, expected %s" % (frames, expected))
            ok = False
        ok = configures_as_run_sh_does(clone) and ok
        return 0 if ok else 1


PROGRAMS = {"quarlen", "glviewer", "ddviewer", "colormapgen", "heightgen", "ppm2png", "demgen"}


def configures_as_run_sh_does(clone):
    """./run.sh's configuration needs none of the test packages and makes
    no test or benchmark target."""
    build = os.path.join(clone, "build-run")
    configure = subprocess.run(["cmake", "-S", clone, "-B", build, "-DQN_BUILD_TESTS=OFF",
                                "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                                "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"],
                               capture_output=True, timeout=600)
    if configure.returncode != 0:
        print("the programs do not configure without the test packages:\n%s%s" %
              (configure.stdout.decode(errors="replace"), configure.stderr.decode(errors="replace")))
        return False
    listing = subprocess.run(["cmake", "--build", build, "--target", "help"], capture_output=True,
                             timeout=600).stdout.decode(errors="replace")
    targets = set(re.findall(r"^\.\.\. (\S+)", listing, re.M))
    # CMake's own targets, the install and package steps, the manual pages made from the programs, and
    # the elevation model demgen writes into maps/ for scenes/elevation.qns.
    utilities = {"all", "clean", "depend", "edit_cache", "rebuild_cache", "install", "list_install_components",
                 "install/local", "install/strip", "package", "package_source", "manpages", "demo_elevation_model"}
    executables = {t for t in targets if not t.startswith("qn_") and t not in utilities}
    if executables != PROGRAMS:
        print("./run.sh's build makes %s, not the programs and tools %s" % (sorted(executables), sorted(PROGRAMS)))
        return False
    return True


if __name__ == "__main__":
    sys.exit(main(sys.argv))
