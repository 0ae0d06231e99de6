// The AVX2 forms of the synthesis's busiest rows (synthesis_avx2.cpp), called
// only where UseAvx2() holds; each writes the bytes its plain form in
// synthesis.cpp writes.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "engine/synthesis_rows.h"

namespace qn::synthesis {

// FractalRow(f, y, x0, step, step / 2, a, rng) for the two finest levels.
using FractalRowForm = void (*)(int16_t* f, int32_t y, int32_t x0, int32_t a, Lcg& rng);
FractalRowForm FractalRowAvx2(bool diagonal, int32_t step);   // step 2 or 4

// Heights from the fractal's values through the soft floor.
void SoftFloorRowAvx2(const int16_t* in, MapCell* out);
// RoughnessRow from padded height rows.
void RoughnessRowAvx2(const int32_t* up, const int32_t* row, const int32_t* down, int16_t* out);
void BumpnessRowAvx2(const int16_t* up, const int16_t* row, const int16_t* down, MapCell* out);
void SlopeRowAvx2(const DetailTexel* south, const DetailTexel* row, const DetailTexel* north, DetailSlope* out);

} // namespace qn::synthesis
