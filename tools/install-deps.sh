#!/usr/bin/env bash
# Installs the Debian packages the project needs, when any is missing.
set -euo pipefail
packages=(build-essential cmake clang libclang-rt-14-dev libtsan2 libgtest-dev libbenchmark-dev
          freeglut3-dev libgl-dev libsdl2-dev zlib1g-dev libpng-dev
          xvfb xauth xdotool x11-apps imagemagick python3-pil console-data)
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
