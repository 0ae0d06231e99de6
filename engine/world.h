// Engine-internal access to the one world state, its large tables and the
// per-column helpers shared by the renderer, the span filler and the fog.
// Nothing outside engine/ (and its tests) includes this header.
#pragma once

#include "engine/engine.h"

namespace qn {

WorldState& World();                  // the one world state, writable

// The most a render port may take, its pixels and everything kept per row of
// it together: the image buffer's strides are 32-bit, which limits the pixels
// to 2 GiB whatever memory there is, and the rest is counted against the same.
constexpr int64_t kMaxPortBytes = 2147483647;

// A texel and its slopes side by side: the batched column path reads both for
// every pixel, from one cache line instead of two (a 1920x1080 frame of the
// bench scene takes about 1.2 times as long reading the two tables instead).
// Made only by the texture stage, through PairDetail, row by row as the two
// tables are made; the plain path and the public accessors read the two tables.
struct DetailPair {
    DetailTexel Texel;
    DetailSlope Slope;
};
static_assert(sizeof(DetailPair) == 8);
void PairDetail(const DetailTexel* texture, const DetailSlope* slopes, DetailPair* pairs,
                int32_t count = kMapCells);   // count entries each

// An entry's sun and sky light summed in double, as a pixel's shading sums
// them, in the order of a 0x00RRGGBB word's bytes: blue, green, red, then 0.
// The AVX2 shading reads one of these instead of two float entries (a
// 1920x1080 frame takes about 1.07 times as long reading the two). Made only
// by the light-table stage, through SumLights, after the two tables; the
// other paths and the public accessors read the two tables.
struct alignas(32) LightSum {
    double Channel[4];
};
void SumLights(const RGBf* sun, const RGBf* sky, LightSum* sums);   // kLightTableEntries each

// The large tables: fixed size, alive for the whole run, side by side in one
// block. The engine's stages write them here (synthesis, import, setcolormap);
// everyone else reads them through engine.h's accessors.
struct LargeTables {
    MapCell HeightMap[kMapCells];
    uint32_t ColorMap[kColorMapEntries];
    DetailTexel DetailTexture[kMapCells];
    DetailSlope DetailSlopes[kMapCells];
    DetailPair DetailPairs[kMapCells];
    RGBf SunLightTable[kLightTableEntries];
    RGBf SkyLightTable[kLightTableEntries];
    LightSum LightSums[kLightTableEntries];
    uint32_t GroundColors[kMapCells];   // a colour per cell, when the ground does not use the colour table
};
LargeTables& WorldTables();           // the one set, writable

// Light tables whose every entry is 1 (sun 1, sky 0; their sums 1): a frame of
// unlit ground colours reads these instead of the scene's, and so keeps its
// colours as they are on every path. Made on first use.
struct UnlitTables {
    const RGBf* Sun;
    const RGBf* Sky;
    const LightSum* Sums;
};
const UnlitTables& UnlitLights();

// A zeroed block of at least `bytes`, never freed: aligned to 2 MiB and marked
// for transparent huge pages where the system offers them (the big tables are
// read all over, and a 4 KiB page each costs a translation miss and a fault).
void* HugePages(size_t bytes);

uint64_t ReadTickCounter();           // the processor's cycle counter, or a monotonic high-resolution clock

} // namespace qn
