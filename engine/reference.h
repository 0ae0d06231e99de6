// The reference renderer: one column drawn as the arithmetic reads, one
// crossing at a time, in plain scalar C++. Slow on purpose; every fast form of
// the frame must paint the bytes it paints.
#pragma once

#include <cstdint>

#include "engine/frame.h"

namespace qn {

// Draws column x of the frame: walks its ray crossing by crossing, counts the
// clouds, paints each span that rises above the column and the sky above it.
// Uses f.LightBuffer (Height entries) for the column's fog; span guard lines go
// to f.Messages when set, else to the trace sink, like the fast forms'.
void DrawColumnReference(const FrameContext& f, const FrameView& v, int32_t x);

} // namespace qn
