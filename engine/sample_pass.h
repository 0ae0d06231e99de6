// Sample pass of the batched column path: a stretch of one ray's crossings,
// field by field, projected and with its cloud slabs worked out together.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/frame.h"

namespace qn {

// A stretch of one ray's samples, field by field, so that the sample pass can
// work on eight at a time. Slot 0 holds the sample before the stretch, slots
// 1..kStretch the stretch itself; the pass may also work on (and overwrite)
// slots past the stretch up to the next multiple of eight, so every slot must
// hold cell indices inside the map.
struct SampleBatch {
    static constexpr int32_t kStretch = 64;
    static constexpr int32_t kSlots = 72;

    // From the ray walk.
    CellFixed X[kSlots], Y[kSlots];
    CellFixed Dist[kSlots];
    int32_t CellA[kSlots], CellB[kSlots];
    CellFraction Frac[kSlots];
    // From the sample pass.
    float Scale[kSlots];
    StepFixed Offset[kSlots];
    StepFixed Ground[kSlots];              // interpolated Height
    RowFixed Row[kSlots];                  // projected ground row
    int32_t Slab[4][kSlots];               // screen rows (whole pixels) of the cloud slab heights
                                           // c0..c3: the floor of the row, at most the port height;
                                           // where a slab is empty its top row is set to its bottom row
};

// Fills Scale, Offset, Ground, Row and Slab of slots first..first+count-1 for a
// column of projection length L seen from height z; eight samples at once
// where UseAvx2(), else one at a time.
void ProjectSamples(const FrameContext& f, int32_t L, HeightFixed z, SampleBatch& b, int32_t first, int32_t count);

// Counts the cloud slabs of sample j with weight n into the LightBuffer, for a
// column whose top (the next row painted) is row `top`, 0 or more: a slab adds
// n from its bottom row and takes it away from its top row, a row below the top
// counts from the top, a row at the port height (or above) goes to the spare entry.
// A slab whose two rows meet there (an empty one, or one wholly below the top or
// above the screen) changes nothing and is skipped: its two changes would
// otherwise chain sample after sample through the same entry.
inline void AddSlabs(const FrameContext& f, const SampleBatch& b, int32_t j, int32_t top, int32_t n) {
    int32_t* light = f.LightBuffer;
    const int32_t r0 = std::max(b.Slab[0][j], top), r1 = std::max(b.Slab[1][j], top);
    const int32_t r2 = std::max(b.Slab[2][j], top), r3 = std::max(b.Slab[3][j], top);
    if (r0 != r1) {
        light[r0] = WrapAdd(light[r0], n);
        light[r1] = WrapSub(light[r1], n);
    }
    if (r2 != r3) {
        light[r2] = WrapAdd(light[r2], n);
        light[r3] = WrapSub(light[r3], n);
    }
}

// Crossing state of one axis.
struct AxisCrossing {
    CellFixed Step;          // ±kOneCell, 0 when not followed
    CellFixed Slope;         // other coordinate per crossing
    CellFixed PerCrossing;   // ray length per crossing
    CellFixed Next;          // next grid line on this axis
    CellFixed Other;         // other coordinate there
    int64_t DistNext;        // ray length to it (CellFixed, in 64 bits); kNotFollowed when not followed
};
// Slots first..first+count-1 of b from the next count crossings of axis a
// (0: the x grid lines, 1: the y grid lines) alone, as the ray walk takes
// them once the other axis is dropped, with their map cells prefetched; a is
// not advanced. With AVX2 eight at a time, writing up to the next multiple of
// eight slots (the batch's spare slots take them); the distances of the count
// crossings must not exceed kNotFollowed.
void WalkOneAxis(const FrameContext& f, const AxisCrossing& a, int axis, SampleBatch& b, int32_t first, int32_t count);
} // namespace qn
