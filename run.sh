#!/usr/bin/env bash
# Installs what Quarlen's programs need, builds the programs and tools (not the
# tests and benchmarks: ./test.sh does those) and shows the demo scene: in the
# glviewer window when a display is available, otherwise rendered to files by
# the headless runner. The build shows one progress line; its whole output
# goes to build/run-build.log.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p build
log=build/run-build.log
: >"$log"

# One line that is rewritten in place on a terminal, or printed once at the end elsewhere.
progress() { if [ -t 1 ]; then printf '\r\033[K%s' "$1"; fi; }
failed() {
  progress ""
  echo "run.sh: $1 failed; the last lines of $(pwd)/$log:" >&2
  tail -n 25 "$log" >&2
  exit 1
}

progress "installing what the programs need..."
tools/install-deps.sh run >>"$log" 2>&1 </dev/null || failed "installing the packages"
progress "configuring..."
cmake -S . -B build -DQN_BUILD_TESTS=OFF >>"$log" 2>&1 || failed "configuring"
# The build's "[ 42%]" lines become the one progress line.
if ! cmake --build build -j"$(nproc)" 2>&1 | tee -a "$log" | while IFS= read -r line; do
       if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then progress "building: ${BASH_REMATCH[1]}% (log: $log)"; fi
     done; then
  failed "the build"
fi
progress ""
echo "built: build/batch/quarlen, build/glviewer/glviewer, build/ddviewer/ddviewer (log: $log)"

if [ -n "${DISPLAY:-}" ] && [ -x build/glviewer/glviewer ]; then
  echo "glviewer: F1 shows the keys over the picture, Esc quits (then Enter here); Enter in the window reads statements typed here"
  exec build/glviewer/glviewer --quiet default.qns
fi

# Headless: the scene with only its reports on standard output, then where its pictures went.
stamp=$(mktemp)
trap 'rm -f "$stamp"' EXIT
status=0
build/batch/quarlen --quiet default.qns </dev/null || status=$?
written=$(find out -maxdepth 1 -type f -newer "$stamp" -printf '%f\n' 2>/dev/null | sort | paste -sd' ')
if [ "$status" -ne 0 ]; then
  echo "run.sh: quarlen ended with status $status (quarlen --help lists the statuses)" >&2
fi
echo "No display: the demo scene was rendered headless."
echo "Pictures written in $(pwd)/out/: ${written:-none}"
exit "$status"
