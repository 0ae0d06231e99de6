// What the two batched forms of the column (column_batch.cpp and its AVX2 form
// column_avx2.cpp) share: a column's queued rows, field by field, and the fog
// blends its pixels are shaded with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/frame.h"
#include "engine/projection.h"

namespace qn {

constexpr int32_t kColumnRowArrays = 9;                   // per-row arrays in ColumnRows::Work

// Rows of one working array: the port height rounded up to whole groups of
// four, and one group more, which QueueSpan's last group may write into.
inline size_t ColumnRowStride(int32_t height) { return ((static_cast<size_t>(height < 0 ? 0 : height) + 3) & ~size_t{3}) + 4; }
inline size_t ColumnRowsWork(int32_t height) { return kColumnRowArrays * ColumnRowStride(height); }

struct ColumnRows {
    int32_t* Work;                 // ColumnRowsWork(Height) int32: what each queued row is shaded with
    int32_t Filled;                // rows 0..Filled-1 are queued
};

// The per-row arrays of ColumnRows::Work.
struct RowArrays {
    int32_t* Texel;          // texture entry
    int32_t* SlopeX;
    int32_t* SlopeY;
    int32_t* Bump;
    int32_t* Color;
    int32_t* Density;        // fog density the row is painted with
    int32_t* Light;          // light table entry
    int32_t* ColorIndex;     // colour-map entry
    int32_t* Ground;         // with a colour per cell: the row's colour, 0x00RRGGBB
};

[[gnu::always_inline]] inline RowArrays ArraysOf(const FrameContext& f, const ColumnRows& rows) {
    const size_t stride = ColumnRowStride(f.Height);
    int32_t* w = rows.Work;
    return RowArrays{w, w + stride, w + 2 * stride, w + 3 * stride, w + 4 * stride,
                     w + 5 * stride, w + 6 * stride, w + 7 * stride, w + 8 * stride};
}

// Fog factors of one density, lanes red, green, blue and an empty fourth.
struct alignas(16) FogBlend {
    float Keep[4];           // the kept share of the surface
    int32_t Add[4];          // the fog added, at most 65535
};

inline FogBlend BlendFor(const FrameContext& f, int32_t density) {
    FogBlend b{};
    const float keep = static_cast<float>((255.0 - density) / 255.0);
    for (int n = 0; n < 3; ++n) {
        b.Keep[n] = keep;
        b.Add[n] = static_cast<int32_t>(FogTerm(density, f.FogColor[n]));
    }
    return b;
}

// Blends of the densities 0..254, kept while the fog colour stays the same.
class FogBlendTable {
public:
    const FogBlend* For(const FrameContext& f) {
        if (!valid_ || f.FogColor[0] != color_[0] || f.FogColor[1] != color_[1] || f.FogColor[2] != color_[2]) {
            for (int32_t d = 0; d < 255; ++d) blends_[d] = BlendFor(f, d);
            for (int n = 0; n < 3; ++n) color_[n] = f.FogColor[n];
            valid_ = true;
        }
        return blends_;
    }

private:
    FogBlend blends_[255];
    int32_t color_[3] = {};
    bool valid_ = false;
};

} // namespace qn
