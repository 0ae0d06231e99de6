#!/usr/bin/env bash
# Streaming a path into ffmpeg against the same frames written without a
# video: A renders a path of the main scene into an .mp4, B the same frames as
# P6 pictures into a folder in memory (/dev/shm), which costs no more than a
# copy. farm-bench runs them in turn and gives A/B pair by pair; the bound is
# 1.3. QN_BENCH_SIZE ("640, 360"), QN_BENCH_SUPERSAMPLE (1) and
# QN_BENCH_FRAMES (60) choose the frames; the demo film's are "1280, 720", 2.
#   bench/bench_video.sh path/to/quarlen [farm-bench options]
set -euo pipefail
quarlen=$(realpath "$1"); shift
work=$(mktemp -d /dev/shm/qn-bench-video-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$(dirname "$0")/.."
cp maps/natural.ppm "$work/"
scene() {
  cat <<SCENE
LOADCOLORMAP 'natural.ppm'; SETSEED 3; RENDERPORT ${QN_BENCH_SIZE:-640, 360}; SUPERSAMPLE ${QN_BENCH_SUPERSAMPLE:-1}; FOV_H 1.25; FAR 700;
SUNPOS 1.2, 0.45; SUNLIGHTCOLOR 1.15, 1.0, 0.85; ABOVELIGHTCOLOR 0.25, 0.3, 0.38;
FOGCOLOR 0.8, 0.86, 0.93;
KEYFRAME 0, 560, 520, 90, -1.3; KEYFRAME 1, 600, 545, 92, -1.5; KEYFRAME 2, 640, 560, 96, -1.8;
$1
SCENE
}
scene "FLY ${QN_BENCH_FRAMES:-60}, 'fly.mp4';" >"$work/video.qns"
scene "FLY ${QN_BENCH_FRAMES:-60}, 'f%.ppm';" >"$work/frames.qns"
farm-bench "$@" --vs "$quarlen --quiet -C $work frames.qns" -- "$quarlen" --quiet -C "$work" video.qns
