#!/usr/bin/env bash
# Builds the web page: the one-thread and the thread-pool forms of the engine
# module, assembled with the page's files in one folder of static files.
#   tools/build-web.sh [DIR]    builds in DIR (default build-web/); the page lands in DIR/site
# Needs Debian's emscripten (tools/install-deps.sh installs it).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-web}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
command -v emcmake >/dev/null || { echo "build-web: emcmake not found: install emscripten (tools/install-deps.sh)" >&2; exit 1; }
# Debian's emscripten runs its JS tools with node and finds acorn among Debian's node modules.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
for form in st mt; do
  threads=OFF; [ "$form" = mt ] && threads=ON
  emcmake cmake -S . -B "$dir/$form" -DCMAKE_BUILD_TYPE=Release -DQN_WEB_THREADS=$threads \
    -DQN_WEB_SITE="$dir/site" "${launcher[@]}" >/dev/null
  cmake --build "$dir/$form" -j"$(nproc)"
done
echo "build-web: the page is in $dir/site"
