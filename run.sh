#!/usr/bin/env bash
# Installs what Quarlen needs, builds it and shows the demo scene: in the
# glviewer window when a display is available, otherwise rendered to files by
# the headless runner.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)"
mkdir -p out   # default.qns writes its pictures there, also before glviewer opens its window
if [ -n "${DISPLAY:-}" ] && [ -x build/glviewer/glviewer ]; then
  exec build/glviewer/glviewer default.qns
fi
build/batch/quarlen default.qns </dev/null
echo "No display: the demo scene was rendered headless; its pictures are in $(pwd)/out/"
