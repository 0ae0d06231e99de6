#include "ddviewer/frame_count.h"

#include <chrono>
#include <iomanip>
#include <iostream>

#include "ddviewer/column_copy.h"

namespace qn {

namespace {

FrameCount frames;
double frameStart = 0;

double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

FrameCount& Frames() { return frames; }

void TimedCopyColumnToScreen(int32_t x, int32_t end, void* user) {
    const double start = Seconds();
    CopyColumnToScreen(x, end, user);
    frames.CopySeconds += Seconds() - start;
}

void BeginFrame() {
    frameStart = Seconds();
    if (frames.LoopStart < 0) frames.LoopStart = frameStart;
}

bool EndFrame() {
    frames.RenderSeconds += Seconds() - frameStart;
    ++frames.Frames;
    return frames.Limit > 0 && frames.Frames >= frames.Limit;
}

void ReportFrameRate() {
    if (frames.Limit <= 0 || frames.Frames == 0) return;
    const double loop = Seconds() - frames.LoopStart;
    const double render = frames.RenderSeconds - frames.CopySeconds;
    std::cerr << std::fixed << std::setprecision(2) << "ddviewer: " << frames.Frames << " frames in " << loop
              << " s: " << frames.Frames / loop << " fps; rendering alone " << (render > 0 ? frames.Frames / render : 0)
              << " fps, column copies " << 1000.0 * frames.CopySeconds / frames.Frames << " ms a frame" << std::endl;
}

} // namespace qn
