// The projection and fog arithmetic that the fast forms of the column (the
// plain per-span path and the batched path, with and without AVX2) share.
// The reference renderer (reference.cpp) writes its own.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/fixed.h"
#include "engine/frame.h"
#include "engine/simd.h"

namespace qn {

// RoundToInt32 without a library call where the value fits: the processor's
// conversion rounds to nearest, halves to even, in the default rounding mode.
inline int32_t RoundToInt32Fast(double v) {
    if (v > -2147483648.0 && v < 2147483647.0) return CvtSdSi32(v);
    return RoundToInt32(v);
}

// Twice the row the camera's height projects to: the port height when the
// horizon is the middle row; looking up (a positive offset) moves it down.
// Twice, so that an odd height keeps its half row.
inline int64_t HorizonTwice(const FrameContext& f) {
    return int64_t{f.Height} - 2 * int64_t{f.HorizonOffset};
}

// Projection of a sample at ray length dist for a column whose projection
// length is L pixels: the factor and offset that put a height on a screen row,
// and the row of a height. The camera's height z turns into height steps in the
// offset. horizon2 is HorizonTwice: a height level with the camera lands on its half.
inline float ProjectionScale(int32_t L, CellFixed dist) {
    return static_cast<float>(L * 4.0 / (dist + 100.0));
}
inline StepFixed ProjectionOffset(float scale, int64_t horizon2, HeightFixed z) {
    return RoundToInt32Fast(F32(128.0 * static_cast<double>(horizon2) / scale - double{kHeightSteps} * z));
}
inline RowFixed ProjectedRow(int64_t height, StepFixed offset, float scale) {   // height: StepFixed, in 64 bits
    return RoundToInt32Fast(F32(static_cast<double>(height + offset) * scale));
}

// A value between a and b at frac of the way, in fixed point.
inline fixed12_t Interpolate(int32_t a, int32_t b, CellFraction frac) {
    return a * kFracUnit + (b - a) * frac;
}

// Ground height of a sample between its two cells.
inline StepFixed GroundBetween(const MapCell* cells, int32_t cellA, int32_t cellB, CellFraction frac) {
    return Interpolate(cells[cellA].Height, cells[cellB].Height, frac);
}

// A slab's top at `density` of its thickness above its bottom (kCloudDensityOne
// parts; whole at kCloudDensityOne, none at 0). An empty slab stays empty.
inline int32_t ThinnedSlabTop(int32_t bottom, int32_t top, int32_t density) {
    return bottom + ((top - bottom) * density >> 8);
}
static_assert(kCloudDensityOne == 1 << 8);

// Height differences across a cell in row order; indices wrap over the whole map.
inline int32_t SlopeAlongX(const MapCell* cells, int32_t i) {
    return (cells[(i + 1) & (kMapCells - 1)].Height - cells[(i - 1) & (kMapCells - 1)].Height) / 2;
}

inline int32_t SlopeAlongY(const MapCell* cells, int32_t i) {
    return (cells[(i + kMapSize) & (kMapCells - 1)].Height - cells[(i - kMapSize) & (kMapCells - 1)].Height) / 2;
}

// The colour of a span row with a colour per cell: the channels' whole parts, limited to 0..255.
inline uint32_t GroundColorOf(int32_t red, int32_t green, int32_t blue) {
    const auto channel = [](int32_t v) { return static_cast<uint32_t>(std::clamp(v >> kFracBits, 0, 255)); };
    return channel(red) << 16 | channel(green) << 8 | channel(blue);
}

// Fog part of a pixel channel: density · fog channel >> 16, an unsigned 32-bit product.
inline int64_t FogTerm(int32_t density, int32_t fogChannel) {
    return (static_cast<uint32_t>(density) * static_cast<uint32_t>(fogChannel)) >> 16;
}

} // namespace qn
