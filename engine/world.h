// Engine-internal access to the one world state, its large tables and the
// per-column helpers shared by the renderer, the span filler and the fog.
// Nothing outside engine/ (and its tests) includes this header.
#pragma once

#include "engine/engine.h"

namespace qn {

WorldState& world();                  // the one world state, writable
MapCell* cells();                     // == heightmap()
uint32_t* colormaptable();            // writable colour map
DetailTexel* detailtexturetable();
DetailSlope* detailslopestable();
RGBf* sunlighttabletable();
RGBf* skylighttabletable();

uint64_t readtickcounter();           // the processor's cycle counter, or a monotonic high-resolution clock

} // namespace qn
