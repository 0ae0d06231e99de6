// Engine-internal pieces of the frame renderer: the ray sample, the span
// attributes, the per-frame context the column code reads, and the span
// filler and fog operations it calls. Shared by render.cpp, span.cpp, fog.cpp
// and their tests.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/engine.h"
#include "engine/fixed.h"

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

// Everything a frame's columns read, gathered once per frame. Tests may point
// the tables at their own full-size arrays.
struct FrameContext {
    uint32_t* Pixels;              // column by column, row 0 at the bottom
    int32_t Width, Height;
    const MapCell* Cells;          // kMapCells
    const DetailTexel* Texture;    // kMapCells
    const DetailSlope* Slopes;     // kMapCells
    const RGBf* SunLight;          // kLightTableEntries
    const RGBf* SkyLight;          // kLightTableEntries
    const uint32_t* ColorMap;      // kColorMapEntries
    const RGBf* Sky;               // Height rows
    int32_t* LightBuffer;          // Height rows, the column's density deltas
    int32_t FogColor[3];           // 0..0xFF00
    uint32_t FogColorPacked;
    int32_t CloudOffset[2];
};

// Fog state of the column being drawn.
struct ColumnFog {
    int32_t Density;         // FogDensity
    int32_t CountedTo;       // ray length up to which cells have been counted
    // Batched columns: a change "at once" goes to the LightBuffer row at the
    // column top instead, the next row painted, which has the same effect.
    bool Deferred;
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
// overlap and four rows are worked on together. Queue the spans bottom up,
// contiguous from row 0, with a ColumnFog that is Deferred; then shadecolumn
// paints the same bytes fillspan and fillsky would have painted.
constexpr int32_t kColumnRowArrays = 8;                   // per-row arrays in ColumnRows::Work

// Rows of one working array: the port height rounded up to whole groups of four.
inline size_t columnrowstride(int32_t height) { return (static_cast<size_t>(height < 0 ? 0 : height) + 3) & ~size_t{3}; }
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

// Density change k from row r256/256 up: at once when the column top is above
// that row, dropped at or above the port height, otherwise queued in the LightBuffer.
void adddensity(const FrameContext& f, ColumnFog& fog, int32_t r256, int32_t k, int32_t columnRow);

// Sky and fog from row/256 to the top of column x.
void fillsky(const FrameContext& f, ColumnFog& fog, int32_t x, int32_t row);


//----------------------------------------------------------------------------------
// Frame renderer internals, exposed for tests and benchmarks
//----------------------------------------------------------------------------------

enum class ColumnShading {
    Batched,                 // queuespan and shadecolumn: what renderframe uses
    PerSpan,                 // fillspan at every span and fillsky: the plain path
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

} // namespace qn
