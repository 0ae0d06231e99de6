// --frames N: the frame count, the timed column copy and the frame-rate report on standard error.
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

void BeginFrame() { frameStart = Seconds(); }

// The first frame also builds the landscape: the figures count from its end.
bool EndFrame() {
    const double now = Seconds();
    ++frames.Frames;
    if (frames.Frames == 1) {
        frames.LoopStart = now;
        frames.CopySeconds = 0;
    } else {
        frames.RenderSeconds += now - frameStart;
    }
    return frames.Limit > 0 && frames.Frames >= frames.Limit;
}

void ReportFrameRate() {
    const int64_t counted = frames.Frames - 1;
    if (frames.Limit <= 0 || counted <= 0) return;
    const double loop = Seconds() - frames.LoopStart;
    const double render = frames.RenderSeconds - frames.CopySeconds;
    std::cerr << std::fixed << std::setprecision(2) << "ddviewer: " << counted << " frames after the first in " << loop
              << " s: " << counted / loop << " fps; rendering alone " << (render > 0 ? counted / render : 0)
              << " fps, column copies " << 1000.0 * frames.CopySeconds / counted << " ms a frame" << std::endl;
}

} // namespace qn
