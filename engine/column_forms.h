// The column tracing that the frame driver (frame_driver.cpp) runs: the plain
// per-span path one column at a time, and the batched path over a run of
// columns. Both in render.cpp; they paint the same bytes.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "engine/frame.h"
#include "engine/sample_pass.h"

namespace qn {

// The plain path, one sample at a time as the steps read: project, count the
// clouds, test, paint the span with fillspan; sky above with fillsky. b is
// only scratch for the walk.
void DrawColumnPlain(const FrameContext& f, const FrameView& v, SampleBatch& b, ColumnFog& fog, int32_t x);

// What the batched path works in besides the frame's LightBuffer: the queued
// rows of two columns (ColumnRowsWork(Height) entries each) and a second
// LightBuffer (Height + 1 entries), as one column is shaded while the next is traced.
struct BatchedWork {
    int32_t* Rows[2];
    int32_t* LightBuffer;
};

// The batched path over columns first, first + step, ... below end; done(x,
// x + 1, user) after column x is painted, when done is set.
void DrawColumnsBatched(const FrameContext& f, const FrameView& v, const BatchedWork& work, int64_t first, int32_t step,
                        int64_t end, ColumnCallback done, void* user);

} // namespace qn
