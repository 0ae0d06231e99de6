#!/usr/bin/env bash
# The Debian package end to end, as root (CI runs it after the test suites):
# makes the package from a build folder with CPack, installs it with apt-get,
# runs the installed quarlen on an installed scene in an empty folder, checks
# that its pictures are the ones the build's own quarlen makes from the
# project's copy of the scene (and that an image reader opens them), and
# removes the package again.
#   tools/package-test.sh [BUILD_DIR]        default: build
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
build=$(realpath "${1:-build}")
[ "$(id -u)" -eq 0 ] || { echo "package-test.sh: apt-get needs root; skipped" >&2; exit 0; }
source tools/package-lib.sh

package_make package-test.sh "$build"
dpkg-deb -f "$deb" Depends

scratch=$(mktemp -d)
trap 'apt-get remove -y quarlen >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
package_install package-test.sh "$deb" "$scratch/apt.log"
quarlen --version

# The installed scene in an empty folder, against the build's run in a copy of the project's layout.
mkdir -p "$scratch/installed" "$scratch/project/scenes" "$scratch/project/out"
(cd "$scratch/installed" && quarlen --quiet /usr/share/quarlen/scenes/main.qns </dev/null >/dev/null)
cp -r "$source_dir/maps" "$scratch/project/"
cp "$source_dir/scenes/main.qns" "$scratch/project/scenes/"
(cd "$scratch/project" && "$build/batch/quarlen" --quiet scenes/main.qns </dev/null >/dev/null)
/usr/bin/python3 - "$scratch/installed" "$scratch/project/out" <<'PY'
import os, sys
from PIL import Image
installed, project = sys.argv[1], sys.argv[2]
names = sorted(os.listdir(installed))
assert names and names == sorted(os.listdir(project)), (names, sorted(os.listdir(project)))
for name in names:
    with open(os.path.join(installed, name), "rb") as a, open(os.path.join(project, name), "rb") as b:
        assert a.read() == b.read(), name + " differs"
    with Image.open(os.path.join(installed, name)) as picture:
        assert picture.size == (640, 480), (name, picture.size)
print("pictures: " + ", ".join(names) + " as the build makes them")
PY
man -w quarlen >/dev/null && man -w quarlen-script >/dev/null

package_remove package-test.sh "$scratch/apt.log"
echo "package: 1 passed, 0 failed"
