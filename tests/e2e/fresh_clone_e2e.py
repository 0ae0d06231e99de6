"""A demo scene runs from a fresh clone: the files git tracks at HEAD (as a
clone has them, out/ included) and the built quarlen, nothing made by hand.

usage: fresh_clone_e2e.py SOURCE_DIR path/to/quarlen
"""
import os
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
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
