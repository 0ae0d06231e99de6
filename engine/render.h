// Engine-internal pieces of the frame renderer: the ray sample, the span
// attributes, the per-frame context the column code reads, the span filler,
// fog and sample-pass operations it calls. Shared by render.cpp, span.cpp,
// fog.cpp, sample_pass.cpp and their tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/engine.h"
#include "engine/fixed.h"
#include "engine/world.h"

namespace qn {

constexpr int32_t kNotFollowed = 16777216;          // distance of an axis whose crossings are not taken
constexpr int32_t kMaxSpanColor = 16320 * 4096;     // ColorValue range times 4096
constexpr int32_t kMaxFarCells = 4095;              // far·4096 must stay below kNotFollowed

// One stop of a column's ray on a grid line.
struct RaySample {
    int32_t X, Y;            // 4096 per cell
    int32_t Dist;            // ray length, 4096 per cell
    int32_t CellA, CellB;    // the two cells on the crossed grid line
    int32_t Frac;            // 0..4095 between them
    float Scale;             // projection factor at this distance
    int32_t Offset;          // projection offset at this distance
    int32_t Row;             // projected ground row, 1/256 pixel
    int32_t Ground;          // interpolated Height · 4096
    int32_t TexU, TexV;      // X, Y << TexShift
    int32_t SlopeX, SlopeY;  // interpolated height slopes · 4096
    int32_t Bump;            // interpolated Bumpness · 4096
    int32_t Color;           // interpolated ColorValue · 4096
    bool Computed;           // Ground, Row and TexU..Color are valid
};

// What fillspan interpolates between the two ends of a span.
struct SpanAttributes {
    int32_t TexU, TexV;
    int32_t SlopeX, SlopeY;
    int32_t Bump;
    int32_t Color;
};

// Sky pixels painted so far in a frame, by row: the columns of a frame mostly
// meet the same fog density in the same sky row, and then paint the same pixel.
struct SkyRowCache {
    int32_t* Density;              // Height entries: the density of Pixel, -1 where none is kept
    uint32_t* Pixel;               // Height entries
};

// Everything a frame's columns read, gathered once per frame. Tests may point
// the tables at their own full-size arrays.
struct FrameContext {
    uint32_t* Pixels;              // column by column, row 0 at the bottom
    int32_t Width, Height;
    const MapCell* Cells;          // kMapCells
    const DetailTexel* Texture;    // kMapCells
    const DetailSlope* Slopes;     // kMapCells
    const DetailPair* Detail;      // kMapCells, Texture and Slopes side by side (batched path)
    const RGBf* SunLight;          // kLightTableEntries
    const RGBf* SkyLight;          // kLightTableEntries
    const LightSum* LightSums;     // kLightTableEntries, SunLight + SkyLight (batched path with AVX2)
    const uint32_t* ColorMap;      // kColorMapEntries
    const RGBf* Sky;               // Height rows
    int32_t* LightBuffer;          // the column's density deltas: Height rows, and for the
                                   // batched path one more that takes changes above the screen
    int32_t FogColor[3];           // 0..0xFF00
    uint32_t FogColorPacked;
    int32_t CloudOffset[2];
    SkyRowCache SkyCache;          // the batched path's, when not null; valid for this frame's
                                   // sky table and fog colour only
};

// Fog state of the column being drawn.
struct ColumnFog {
    int32_t Density;         // FogDensity
    int32_t CountedTo;       // ray length up to which cells have been counted
};

FrameContext framecontext();   // the world's image buffer, port buffers and tables, current fog values

// RoundToInt32 without a library call where the value fits: the processor's
// conversion rounds to nearest, halves to even, in the default rounding mode.
inline int32_t RoundToInt32Fast(double v) {
#if defined(__SSE2__)
    if (v > -2147483648.0 && v < 2147483647.0) return _mm_cvtsd_si32(_mm_set_sd(v));
#endif
    return RoundToInt32(v);
}

// Projection of a sample at ray length dist (4096 per cell) for a column whose
// projection length is L pixels: the factor and offset that put a height on a
// screen row, and the row (1/256 pixel) of a height given in 4096 per step.
inline float projectionscale(int32_t L, int32_t dist) {
    return static_cast<float>(L * 4.0 / (dist + 100.0));
}
inline int32_t projectionoffset(float scale, int32_t height, int32_t z) {
    return RoundToInt32Fast(F32(128.0 * height / scale - 64.0 * z));
}
inline int32_t projectedrow(int64_t heightFixed, int32_t offset, float scale) {
    return RoundToInt32Fast(F32(static_cast<double>(heightFixed + offset) * scale));
}

// A value between a and b at frac (0..4095) of the way, 4096 times finer.
inline int32_t interpolate(int32_t a, int32_t b, int32_t frac) {
    return a * 4096 + (b - a) * frac;
}

// Ground height of a sample between its two cells, 4096 per height step.
inline int32_t groundbetween(const MapCell* cells, int32_t cellA, int32_t cellB, int32_t frac) {
    return interpolate(cells[cellA].Height, cells[cellB].Height, frac);
}

// Fog part of a pixel channel: density · fog channel >> 16, an unsigned 32-bit product.
inline int64_t fogterm(int32_t density, int32_t fogChannel) {
    return (static_cast<uint32_t>(density) * static_cast<uint32_t>(fogChannel)) >> 16;
}

//----------------------------------------------------------------------------------
// Span filler
//----------------------------------------------------------------------------------

// Paints pixel rows from/256 up to, not including, to/256 of column x (to is
// limited to the port height); prints "chezachert:X outside of range." and
// paints nothing for a column outside the buffer; clamps the colours with a
// "Wooops" line. Advances fog.Density by the LightBuffer of each painted row.
void fillspan(const FrameContext& f, ColumnFog& fog, int32_t x, int32_t from, int32_t to,
              const SpanAttributes& start, const SpanAttributes& end);

// The renderer's faster path: the spans of a column are queued row by row and
// the whole column is shaded at once, so that the table reads of many rows
// overlap and four rows (eight with AVX2) are worked on together. Queue the spans bottom up,
// contiguous from row 0, with every density change in the LightBuffer (a change
// "at once" goes to the row of the column top, the next row painted, which has
// the same effect); then shadecolumn paints the same bytes fillspan and fillsky
// would have painted.
constexpr int32_t kColumnRowArrays = 8;                   // per-row arrays in ColumnRows::Work

// Rows of one working array: the port height rounded up to whole groups of
// four, and one group more, which queuespan's last group may write into.
inline size_t columnrowstride(int32_t height) { return ((static_cast<size_t>(height < 0 ? 0 : height) + 3) & ~size_t{3}) + 4; }
inline size_t columnrowswork(int32_t height) { return kColumnRowArrays * columnrowstride(height); }

struct ColumnRows {
    int32_t* Work;                 // columnrowswork(Height) int32: what each queued row is shaded with
    int32_t Filled;                // rows 0..Filled-1 are queued
};

// fillspan's guards and messages; the rows it would paint are queued instead
// (their texels are fetched meanwhile).
void queuespan(const FrameContext& f, ColumnRows& rows, int32_t x, int32_t from, int32_t to,
               const SpanAttributes& start, const SpanAttributes& end);

// Paints the queued rows of column x and, when skyAbove, the sky over them.
void shadecolumn(const FrameContext& f, ColumnFog& fog, ColumnRows& rows, int32_t x, bool skyAbove);

//----------------------------------------------------------------------------------
// Fog volumes and sky
//----------------------------------------------------------------------------------

void fillskytable(RGBf* sky, int32_t height);            // sky factors of every port row
void setcloudoffset(WorldState& w);                      // CloudOffset from FogTime and the drift
void resetcolumnfog(const FrameContext& f, ColumnFog& fog); // LightBuffer, density and count cleared

// Adds the cloud slabs over the sample to the column's fog, at most once per cell of distance.
void countclouds(const FrameContext& f, ColumnFog& fog, const RaySample& s, int32_t columnRow);

// Bottom and top heights of the two cloud slabs over a sample (c0, c1 and c2,
// c3, in height steps): each layer read where it has drifted to, none below
// the shadow surface.
inline void cloudslabheights(const FrameContext& f, int32_t x, int32_t y, int32_t cellA, int32_t cellB, int32_t frac,
                             int32_t c[4]) {
    const MapCell& a = f.Cells[cellA];
    const MapCell& b = f.Cells[cellB];
    const int32_t ground = interpolate(a.ShadowHeight, b.ShadowHeight, frac) / 4096;
    // Each layer drifts its own way: the offset turned by a quarter turn per layer.
    const int32_t ox = f.CloudOffset[0];
    const int32_t oy = f.CloudOffset[1];
    c[0] = std::max(f.Cells[CellIndex(WrapAdd(x, ox), WrapAdd(y, oy))].CloudLayer[0] - 10, ground);
    c[1] = std::max(f.Cells[CellIndex(WrapSub(x, oy), WrapAdd(y, ox))].CloudLayer[1] + 1280, ground);
    c[2] = std::max(f.Cells[CellIndex(WrapAdd(x, oy), WrapSub(y, ox))].CloudLayer[2] + 640, ground);
    c[3] = std::max(f.Cells[CellIndex(WrapSub(x, oy), WrapSub(y, ox))].CloudLayer[3] + 2560, ground);
}

// Density change k from row r256/256 up: at once when the column top is above
// that row, dropped at or above the port height, otherwise queued in the LightBuffer.
void adddensity(const FrameContext& f, ColumnFog& fog, int32_t r256, int32_t k, int32_t columnRow);

// Sky and fog from row/256 to the top of column x.
void fillsky(const FrameContext& f, ColumnFog& fog, int32_t x, int32_t row);


//----------------------------------------------------------------------------------
// Sample pass of the batched path
//----------------------------------------------------------------------------------

// A stretch of one ray's samples, field by field, so that the sample pass can
// work on eight at a time. Slot 0 holds the sample before the stretch, slots
// 1..kStretch the stretch itself; the pass may also work on (and overwrite)
// slots past the stretch up to the next multiple of eight, so every slot must
// hold cell indices inside the map.
struct SampleBatch {
    static constexpr int32_t kStretch = 64;
    static constexpr int32_t kSlots = 72;

    // From the ray walk.
    int32_t X[kSlots], Y[kSlots];          // 4096 per cell
    int32_t Dist[kSlots];
    int32_t CellA[kSlots], CellB[kSlots];
    int32_t Frac[kSlots];
    // From the sample pass.
    float Scale[kSlots];
    int32_t Offset[kSlots];
    int32_t Ground[kSlots];                // interpolated Height · 4096
    int32_t Row[kSlots];                   // projected ground row, 1/256 pixel
    int32_t Slab[4][kSlots];               // screen rows of the cloud slab heights c0..c3 (floor of
                                           // the row in 1/256 pixel, at most the port height); where
                                           // a slab is empty its top row is set to its bottom row
};

// Fills Scale, Offset, Ground, Row and Slab of slots first..first+count-1 for a
// column of projection length L seen from height z (4096 per height unit);
// eight samples at once where useavx2(), else one at a time.
void projectsamples(const FrameContext& f, int32_t L, int32_t z, SampleBatch& b, int32_t first, int32_t count);

// Counts the cloud slabs of sample j with weight n into the LightBuffer, for a
// column whose top (the next row painted) is row `top`, 0 or more: a slab adds
// n from its bottom row and takes it away from its top row, a row below the top
// counts from the top, a row at the port height (or above) goes to the spare entry.
// A slab whose two rows meet there (an empty one, or one wholly below the top or
// above the screen) changes nothing and is skipped: its two changes would
// otherwise chain sample after sample through the same entry.
inline void addslabs(const FrameContext& f, const SampleBatch& b, int32_t j, int32_t top, int32_t n) {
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

//----------------------------------------------------------------------------------
// Frame renderer internals, exposed for tests and benchmarks
//----------------------------------------------------------------------------------

enum class ColumnShading {
    Batched,                 // sample pass, queuespan and shadecolumn: what renderframe uses
    PerSpan,                 // sample by sample, fillspan at every span and fillsky: the plain path
};

void renderframewith(ColumnShading shading);             // renderframe with the chosen shading path

struct RayDirection {
    int32_t RX, RY;          // forward component 4096
    int32_t L;               // projection length, pixels
};

// Crossing state of one axis.
struct AxisCrossing {
    int32_t Step;            // ±4096, 0 when not followed
    int32_t Slope;           // other coordinate per crossing
    int32_t PerCrossing;     // ray length per crossing
    int32_t Next;            // next grid line on this axis
    int32_t Other;           // other coordinate there
    int64_t DistNext;        // ray length to it; kNotFollowed when not followed
};

int32_t focallength(const WorldState& w);                // round(float32(FovScale · s)), at least 1
RayDirection raydirection(int32_t x, int32_t width, int32_t focal, float heading);
AxisCrossing setupaxis(int32_t along, int32_t other, int32_t p, int32_t q); // ray components, view point along/other

// Slots first..first+count-1 of b from the next count crossings of axis a
// (0: the x grid lines, 1: the y grid lines) alone, as the ray walk takes
// them once the other axis is dropped, with their map cells prefetched; a is
// not advanced. With AVX2 eight at a time, writing up to the next multiple of
// eight slots (the batch's spare slots take them); the distances of the count
// crossings must not exceed kNotFollowed.
void walkoneaxis(const FrameContext& f, const AxisCrossing& a, int axis, SampleBatch& b, int32_t first, int32_t count);

} // namespace qn
