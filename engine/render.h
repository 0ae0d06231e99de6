// Frame renderer internals, exposed for tests and benchmarks: the shading path
// a frame takes, the per-frame context, the ray of a column and its crossings.
#pragma once

#include <cstdint>

#include "engine/frame.h"
#include "engine/sample_pass.h"
#include "engine/world.h"

namespace qn {

FrameContext WorldFrameContext();   // the world's image buffer, port buffers and tables, current fog values

enum class ColumnShading {
    Batched,                 // sample pass, QueueSpan and ShadeColumn: what renderframe uses
    PerSpan,                 // sample by sample, fillspan at every span and fillsky: the plain path
    Reference,               // the reference renderer (reference.cpp), which every other form must match
};

void RenderFrameWith(ColumnShading shading);             // renderframe with the chosen shading path
// The shading path renderframe takes from now on (Batched at start), so that
// tests can run whole scripts in every form.
void SetFrameShading(ColumnShading shading);

// What a port costs beside its pixels, counted against the port limit before
// anything is allocated: the per-row tables every frame uses (the light
// buffer, the sky table), and one column scratch for each thread that draws
// columns, at most one for each column. PortBytes is the whole of it, for a
// port of width x height drawn by `threads` threads.
int64_t ColumnScratchBytes(int32_t height);
int32_t ColumnScratchSets(int32_t width, int threads);
int64_t PortBytes(int32_t width, int32_t height, int threads);

struct RayDirection {
    fixed12_t RX, RY;        // the direction, forward component kFracUnit
    int32_t L;               // projection length, pixels
};

int32_t FocalLengthOf(const WorldState& w);                // round(float32(FovScale · s)), at least 1
RayDirection ColumnRay(int32_t x, int32_t width, int32_t focal, float heading);
AxisCrossing SetUpAxis(fixed12_t along, fixed12_t other, CellFixed p, CellFixed q); // ray components, view point along/other

} // namespace qn
