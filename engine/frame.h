// The renderer's shared vocabulary: the ray sample, the span attributes, the
// per-frame context every column reads, and the projection and fog arithmetic
// the plain and the batched forms both use.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/engine.h"
#include "engine/fixed.h"
#include "engine/simd.h"
#include "engine/world.h"

namespace qn {

constexpr CellFixed kNotFollowed = 4096 * kOneCell;             // distance of an axis whose crossings are not taken
constexpr int32_t kMaxSpanColor = 16320 * kFracUnit;            // ColorValue range, in fixed point
constexpr int32_t kMaxFarCells = kNotFollowed / kOneCell - 1;   // the far limit stays below kNotFollowed

// One stop of a column's ray on a grid line.
struct RaySample {
    CellFixed X, Y;
    CellFixed Dist;          // ray length
    int32_t CellA, CellB;    // the two cells on the crossed grid line
    CellFraction Frac;       // the way from CellA to CellB
    float Scale;             // projection factor at this distance
    StepFixed Offset;        // projection offset at this distance
    RowFixed Row;            // projected ground row
    StepFixed Ground;        // interpolated Height
    int32_t TexU, TexV;      // X, Y << TexShift
    fixed12_t SlopeX, SlopeY;  // interpolated height slopes, in height steps
    fixed12_t Bump;          // interpolated Bumpness
    fixed12_t Color;         // interpolated ColorValue
    fixed12_t Red, Green, Blue;  // interpolated colour of the cells, with a colour per cell
    bool Computed;           // Ground, Row and TexU..Blue are valid
};

// What fillspan interpolates between the two ends of a span.
struct SpanAttributes {
    int32_t TexU, TexV;
    int32_t SlopeX, SlopeY;
    int32_t Bump;
    int32_t Color;
    int32_t Red = 0, Green = 0, Blue = 0;   // fixed12 channels 0..255, with a colour per cell (else unused)
};

// Sky pixels painted so far in a frame, by row: the columns of a frame mostly
// meet the same fog density in the same sky row, and then paint the same pixel.
struct SkyRowCache {
    int32_t* Density;              // Height entries: the density of Pixel, -1 where none is kept
    uint32_t* Pixel;               // Height entries
};

struct FogBlend;

// Everything a frame's columns read, gathered once per frame. Tests may point
// the tables at their own full-size arrays.
struct FrameContext {
    uint32_t* Pixels;              // column by column, row 0 at the bottom
    int32_t Width, Height;
    int32_t HorizonOffset;         // rows the horizon lies below the middle row (looking up), 0 level
    const MapCell* Cells;          // kMapCells
    const DetailTexel* Texture;    // kMapCells
    const DetailSlope* Slopes;     // kMapCells
    const DetailPair* Detail;      // kMapCells, Texture and Slopes side by side (batched path)
    const RGBf* SunLight;          // kLightTableEntries
    const RGBf* SkyLight;          // kLightTableEntries
    const LightSum* LightSums;     // kLightTableEntries, SunLight + SkyLight (batched path with AVX2)
    const uint32_t* ColorMap;      // kColorMapEntries
    const uint32_t* GroundColors;  // kMapCells colours, one per cell; null: the ground takes the colour map
    const RGBf* Sky;               // Height rows
    int32_t* LightBuffer;          // the column's density deltas: Height rows, and for the
                                   // batched path one more that takes changes above the screen
    int32_t FogColor[3];           // 0..0xFF00
    uint32_t FogColorPacked;
    int32_t CloudOffset[2];
    int32_t CloudDensity;          // kCloudDensityOne parts of each slab's thickness
    SkyRowCache SkyCache;          // the batched path's, when not null; valid for this frame's
                                   // sky table and fog colour only
    const FogBlend* Blends;        // the batched path's fog blends of this fog colour, when not null
    std::string* Messages;         // when not null, the span guards' messages go here instead of
                                   // standard output (a thread's columns, printed later in order)
};

// Fog state of the column being drawn.
struct ColumnFog {
    int32_t Density;         // FogDensity
    CellFixed CountedTo;     // ray length up to which cells have been counted
};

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
