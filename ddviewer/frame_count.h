// --frames N: the viewer shows N frames and then ends as after Esc, without
// waiting at the closing banner, and reports on standard error how fast it
// went after the first frame (which also builds the landscape): frames per
// second of the whole loop, and of the rendering alone (the time spent
// copying columns to the screen taken out). For measuring the display path
// against the renderer, not for viewing.
#pragma once

#include <cstdint>

namespace qn {

struct FrameCount {
    int64_t Limit = 0;            // 0: no limit
    int64_t Frames = 0;
    double LoopStart = 0;         // seconds on a steady clock, at the end of the first frame
    double RenderSeconds = 0;     // inside renderframe, column copies included
    double CopySeconds = 0;       // inside the column callback
};

FrameCount& Frames();

// The column callback that times CopyColumnToScreen.
void TimedCopyColumnToScreen(int32_t x, int32_t end, void* user);

// Around renderframe; EndFrame returns true once the limit is reached.
void BeginFrame();
bool EndFrame();

void ReportFrameRate();   // one line on standard error, when a limit was set

} // namespace qn
