// The renderer's shared vocabulary: the ray sample, the span attributes, and
// the per-frame context and view every column reads. Plain types without
// intrinsics: the reference renderer reads them too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/engine.h"
#include "engine/fixed.h"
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
                                   // the trace sink (a thread's columns, traced later in order)
};

// Fog state of the column being drawn.
struct ColumnFog {
    int32_t Density;         // FogDensity
    CellFixed CountedTo;     // ray length up to which cells have been counted
};

// What a frame's columns see of the camera, the same for every column.
struct FrameView {
    CellFixed X0, Y0;        // view point
    HeightFixed Z;
    int32_t Focal;
    float Heading;
    int64_t FarLimit;        // far (CellFixed, in 64 bits), kept below kNotFollowed
    uint32_t TexShift;       // 0..31
};

} // namespace qn
