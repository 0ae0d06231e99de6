// AVX2 forms of ShadeColumn's two passes, called only where UseAvx2() holds.
#pragma once

#include <cstdint>

#include "engine/column_rows.h"
#include "engine/frame.h"

namespace qn {

// The index and shading passes over rows 0..n-1 of a column, whose arrays hold
// valid entries up to the next multiple of eight; blends as FogBlendTable gives them.
void ShadeRowsAvx2(const FrameContext& f, const RowArrays& a, int32_t n, uint32_t* column, const FogBlend* blends);

// The sky and fog from row r0 to the top of a column, as fillsky paints them.
void FillSkyRowsAvx2(const FrameContext& f, ColumnFog& fog, uint32_t* column, int32_t r0);

} // namespace qn
