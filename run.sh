#!/usr/bin/env bash
# Installs what Quarlen's programs need, builds the programs and tools (not the
# tests and benchmarks: ./test.sh does those) and shows the demo scene: in the
# glviewer window when a display is available, otherwise rendered to files by
# the headless runner.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh run
cmake -S . -B build -DQN_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
if [ -n "${DISPLAY:-}" ] && [ -x build/glviewer/glviewer ]; then
  exec build/glviewer/glviewer default.qns
fi
build/batch/quarlen default.qns </dev/null
echo "No display: the demo scene was rendered headless; its pictures are in $(pwd)/out/"
