// Videos straight out of the renderer: frames streamed as raw RGB through a
// pipe into Debian's ffmpeg program, which writes the video beside the target
// under a temporary name; the finished video is renamed over the target, a
// failed one removed. The ffmpeg program rather than libavcodec/libavformat:
// no library API to follow across versions, the encoders (x264, VP9, FFV1,
// the GIF palette filters) are ffmpeg's own well-tried command lines, and the
// encoding runs in its own process, beside the render threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/engine.h"

namespace qn {

// .mp4 (H.264, yuv420p, odd sizes cropped to even), .webm (VP9), .mkv (FFV1,
// lossless) or .gif (with a palette made from all its frames), any letter case.
bool HasVideoEnding(std::string_view name);

// Frames a second of videos: FRAMERATE's, unless the command line fixed one.
constexpr double kDefaultFrameRate = 30;
void SetFrameRate(double fps);                 // FRAMERATE
void SetCommandLineFrameRate(double fps);      // quarlen --framerate: wins over FRAMERATE
double FrameRate();

// Adds the picture as the next frame of the video fileName. A video stays open
// while frames of the same name and size follow; another name or size, or
// FinishVideo, finishes it first. Failures end the run as run-time I/O errors
// naming the file and ffmpeg's last error line.
void AddVideoFrame(const std::string& fileName, const ArrayView& image);

// Finishes the open video, if any: ffmpeg ends, the file is renamed into place.
void FinishVideo();

// The shut-down step: finishes an open video (or removes its temporary file).
void EndVideos();

} // namespace qn
