// The renderer's faster path: the spans of a column are queued row by row and
// the whole column is shaded at once, so that the table reads of many rows
// overlap and four rows (eight with AVX2) are worked on together. Queue the
// spans bottom up, contiguous from row 0, with every density change in the
// LightBuffer (a change "at once" goes to the row of the column top, the next
// row painted, which has the same effect); then ShadeColumn paints the same
// bytes fillspan and fillsky would have painted.
#pragma once

#include <cstdint>

#include "engine/column_rows.h"
#include "engine/frame.h"

namespace qn {

// fillspan's guards and messages; the rows it would paint are queued instead
// (their texels are fetched meanwhile).
void QueueSpan(const FrameContext& f, ColumnRows& rows, int32_t x, int32_t from, int32_t to,
               const SpanAttributes& start, const SpanAttributes& end);

// The fog blends of f's fog colour, from a table kept while the colour stays
// (ShadeColumn's own when f.Blends is null); not for two threads at once.
const FogBlend* FogBlends(const FrameContext& f);

// Paints the queued rows of column x and, when skyAbove, the sky over them.
void ShadeColumn(const FrameContext& f, ColumnFog& fog, ColumnRows& rows, int32_t x, bool skyAbove);

} // namespace qn
