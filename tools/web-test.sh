#!/usr/bin/env bash
# The web page's checks, run by CI after ./test.sh: builds the page (both
# forms) and the native quarlen, runs the emulated float-to-integer
# conversions table and the dropped-maps PNG reader under node, then drives the page in a headless Chromium
# (tests/web/browser_test.py) against quarlen's pictures.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -DQN_BUILD_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)" --target quarlen
tools/build-web.sh build-web
node build-web/st/web/conversions_check.js
python3 tests/web/dropped_maps_test.py   # the page's own PNG reader for dropped maps, under node
python3 tests/web/browser_test.py --site build-web/site --quarlen build/batch/quarlen --source .
