#!/usr/bin/env bash
# Installs the Debian packages the project needs, when any is missing.
#   tools/install-deps.sh run    what building and running the programs and tools needs (./run.sh)
#   tools/install-deps.sh web    what building and serving the web page needs (tools/serve-web.sh)
#   tools/install-deps.sh        all of that and everything the tests, benchmarks, sanitizer,
#                                fuzzing and browser builds need (./test.sh, CI)
set -euo pipefail
run_packages=(build-essential cmake freeglut3-dev libgl-dev libx11-dev libsdl2-dev libpng-dev libgdal-dev libjpeg62-turbo-dev ffmpeg)  # both viewers call Xlib themselves
test_packages=(clang libclang-rt-14-dev libtsan2 libgtest-dev libbenchmark-dev
               xvfb xauth xdotool x11-apps imagemagick python3-pil console-data parallel chromium man-db groff-base)
web_packages=(cmake python3 emscripten)
case "${1:-}" in
  run) packages=("${run_packages[@]}") ;;
  web) packages=("${web_packages[@]}") ;;
  *) packages=("${run_packages[@]}" "${web_packages[@]}" "${test_packages[@]}") ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y "${missing[@]}" </dev/null
fi
