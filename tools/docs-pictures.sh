#!/usr/bin/env bash
# Renders the README's pictures from the demo scenes and converts them with
# the project's ppm2png into docs/, and the film scene's preview GIF (its
# frames 0 to 49 only, without the film). Run after a build:
#   tools/docs-pictures.sh [build folder, default build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$root/${1:-build}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r "$root/maps" "$scratch/maps"
cp -r "$root/scenes" "$scratch/scenes"
mkdir "$scratch/out"
cd "$scratch"
for scene in default.qns scenes/imported.qns scenes/ownworld.qns scenes/elevation.qns; do
  "$build/batch/quarlen" "$root/$scene" </dev/null >"$scratch/log.txt" ||
    { cat "$scratch/log.txt"; exit 1; }
done
"$build/batch/quarlen" --frames 0-49 scenes/film.qns </dev/null >"$scratch/log.txt" ||
  { cat "$scratch/log.txt"; exit 1; }
cp out/film-preview.gif "$root/docs/film.gif"
"$build/tools/ppm2png" out/valley.ppm "$root/docs/valley.png"
"$build/tools/ppm2png" out/island.ppm "$root/docs/island.png"
"$build/tools/ppm2png" out/ownworld.ppm "$root/docs/ownworld.png"
"$build/tools/ppm2png" out/highlands.ppm "$root/docs/highlands.png"
echo "wrote $root/docs/valley.png, $root/docs/island.png, $root/docs/ownworld.png, $root/docs/highlands.png and $root/docs/film.gif"
