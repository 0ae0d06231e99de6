// Engine-internal pieces of the frame renderer: the ray sample, the span
// attributes, the per-frame context the column code reads, and the span
// filler and fog operations it calls. Shared by render.cpp, span.cpp, fog.cpp
// and their tests.
#pragma once

#include <algorithm>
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

// countclouds' body, for the ray walk to inline: it runs at nearly every sample.
namespace clouddetail {

// Screen row (1/256 pixel) of a height of h steps at the sample, projected like the ground.
[[gnu::always_inline]] inline int32_t SlabRow(const RaySample& s, int32_t h) {
    return RoundToInt32Fast(F32(static_cast<double>(int64_t{h} * 4096 + s.Offset) * s.Scale));
}

// AddDensity with the column's top row already divided out.
[[gnu::always_inline]] inline void AddDensityBelow(const FrameContext& f, ColumnFog& fog, int32_t r256, int32_t k,
                                                   int32_t top) {
    const int32_t r = r256 / 256;
    if (r >= f.Height) return;
    int32_t* entry = f.LightBuffer + r;
    if (top > r || r < 0) {
        if (!fog.Deferred) {
            fog.Density = WrapAdd(fog.Density, k);
            return;
        }
        if (top >= f.Height) return;
        entry = f.LightBuffer + std::max(top, 0);
    }
    *entry = WrapAdd(*entry, k);
}

// SlabRow of four heights at once. Each lane forms the same double product and
// rounds it to float and then to an integer the same way; a lane outside the
// int32 range (the conversion's 0x80000000) is redone one at a time.
inline void SlabRows(const RaySample& s, int32_t c0, int32_t c1, int32_t c2, int32_t c3, int32_t* rows) {
#if defined(__SSE2__)
    const __m128i h = _mm_set_epi32(c3, c2, c1, c0);
    const __m128d step = _mm_set1_pd(4096.0);
    const __m128d offset = _mm_set1_pd(static_cast<double>(s.Offset));
    const __m128d scale = _mm_set1_pd(static_cast<double>(s.Scale));
    const __m128d low = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(h), step), offset), scale);
    const __m128d high = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(h, h)), step), offset), scale);
    const __m128i r = _mm_cvtps_epi32(_mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows), r);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(r, _mm_set1_epi32(INT32_MIN))) == 0) return;
#endif
    rows[0] = SlabRow(s, c0);
    rows[1] = SlabRow(s, c1);
    rows[2] = SlabRow(s, c2);
    rows[3] = SlabRow(s, c3);
}

} // namespace clouddetail

[[gnu::always_inline]] inline void countcloudsinline(const FrameContext& f, ColumnFog& fog, const RaySample& s,
                                                    int32_t columnRow) {
    if (s.Dist <= fog.CountedTo) return;

    const MapCell& a = f.Cells[s.CellA];
    const MapCell& b = f.Cells[s.CellB];
    const int32_t ground = (a.ShadowHeight * 4096 + (b.ShadowHeight - a.ShadowHeight) * s.Frac) / 4096;

    // Each layer drifts its own way: the offset turned by a quarter turn per layer.
    const int32_t ox = f.CloudOffset[0];
    const int32_t oy = f.CloudOffset[1];
    int32_t c0 = f.Cells[CellIndex(WrapAdd(s.X, ox), WrapAdd(s.Y, oy))].CloudLayer[0] - 10;
    int32_t c1 = f.Cells[CellIndex(WrapSub(s.X, oy), WrapAdd(s.Y, ox))].CloudLayer[1] + 1280;
    int32_t c2 = f.Cells[CellIndex(WrapAdd(s.X, oy), WrapSub(s.Y, ox))].CloudLayer[2] + 640;
    int32_t c3 = f.Cells[CellIndex(WrapSub(s.X, oy), WrapSub(s.Y, ox))].CloudLayer[3] + 2560;
    c0 = std::max(c0, ground);
    c1 = std::max(c1, ground);
    c2 = std::max(c2, ground);
    c3 = std::max(c3, ground);

    const int32_t n = (s.Dist - fog.CountedTo) / 4096 + 1;
    fog.CountedTo = WrapAdd(s.Dist, 4096) & ~4095;
    const bool lower = c1 > c0, upper = c3 > c2;
    if (!lower && !upper) return;

    int32_t rows[4];
    clouddetail::SlabRows(s, c0, c1, c2, c3, rows);
    const int32_t top = columnRow / 256;
    if (lower) {
        clouddetail::AddDensityBelow(f, fog, rows[0], n, top);
        clouddetail::AddDensityBelow(f, fog, rows[1], -n, top);
    }
    if (upper) {
        clouddetail::AddDensityBelow(f, fog, rows[2], n, top);
        clouddetail::AddDensityBelow(f, fog, rows[3], -n, top);
    }
}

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
