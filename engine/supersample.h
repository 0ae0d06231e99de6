// Supersampled frames: the frame drawn at factor × factor times the port's
// size into a picture kept for the purpose, then reduced to the port's
// ImageBuffer by an exact box filter.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace qn {

constexpr int32_t kMaxSupersample = 4;

// Whether a port of width × height fits the image limit (4 bytes a pixel,
// below 2^31 bytes, as renderport's) at factor times each side.
bool supersamplefits(int32_t width, int32_t height, int32_t factor);

// renderframe at factor (2..kMaxSupersample) times the port's width and
// height, the horizon offset scaled alike, then each port pixel the mean of
// its factor × factor samples, per channel, rounded to nearest with halves to
// even. The large picture is kept from frame to frame, so that interlacing
// keeps its undrawn columns as it does at the port's size. Factor 1, or no
// port: renderframe.
void rendersupersampled(int32_t factor);

// Forgets the large picture (a new port starts black at every size).
void clearsupersample();

// The reduction alone: source holds (width·factor) × (height·factor) pixels
// column by column, row 0 at the bottom, as the ImageBuffer; target gets
// width × height.
void reducebox(const uint32_t* source, int32_t width, int32_t height, int32_t factor, uint32_t* target);

} // namespace qn
