// The plain span filler, the renderer's reference: one pixel row at a time,
// step by step as the arithmetic reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/frame.h"

namespace qn {

// Paints pixel rows from up to, not including, to of column x (to is
// limited to the port height); prints "chezachert:X outside of range." and
// paints nothing for a column outside the buffer; clamps the colours with a
// "Wooops" line. Advances fog.Density by the LightBuffer of each painted row.
void fillspan(const FrameContext& f, ColumnFog& fog, int32_t x, RowFixed from, RowFixed to,
              const SpanAttributes& start, const SpanAttributes& end);

// The rows a span paints, with its attributes at the first row and their steps.
struct SpanPlan {
    int32_t R0, R1;          // whole pixel rows
    SpanAttributes Start;
    SpanAttributes Step;
};

// fillspan's guards, messages and per-span set-up, which the batched path
// shares; false when the column is outside the buffer.
bool PlanSpan(const FrameContext& f, int32_t x, RowFixed from, RowFixed to, const SpanAttributes& start,
              const SpanAttributes& end, SpanPlan& plan);

// The pixel fillspan paints for attributes a without fog (their colour value
// limited to its range without a message): the ground seen from above.
uint32_t ShadeGround(const FrameContext& f, const SpanAttributes& a);

// Column x of the frame's pixels, row 0 first.
inline uint32_t* ColumnOf(const FrameContext& f, int32_t x) {
    return f.Pixels + static_cast<size_t>(x) * static_cast<size_t>(f.Height);
}

} // namespace qn
