// A height grid of any size made into the engine's 1024 x 1024 map of height
// steps: the heights mapped to height units (the file's range fitted, or a
// scale and offset), NoData filled, resampled with the triangle filter, the
// edges of a map that does not wrap blended so that it does, then rounded.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "interp/height_grid.h"

namespace qn {

// The fitted range: the file's lowest height becomes 0 units, its highest this.
constexpr double kFitTopUnits = 256.0;
// Cells on each side of the wrap over which a non-wrapping map is blended.
constexpr int32_t kEdgeBlendCells = 64;

struct HeightMapping {
    bool Fit = true;           // false: units = value * Scale + Offset
    double Scale = 1.0;
    double Offset = 0.0;
};

struct FittedHeights {
    std::vector<int16_t> Steps;      // kMapCells, row y = map row y (row 0 the file's top row)
    double Low = 0.0, High = 0.0;    // the file's valid range
    int64_t NoDataCells = 0;
    int64_t Clamped = 0;             // cells beyond the 16-bit range, clamped
    bool BlendedX = false, BlendedY = false;
    bool UsedStated = false;         // the file's stated mapping was used instead of the fit
};

// One axis of the triangle filter: n source samples to `out` samples. Output i
// is centred on source position (i + 0.5) * n / out - 0.5; the filter reaches
// max(1, n / out) samples either way with weights falling linearly to 0, and
// samples beyond either end repeat the end sample. Equal sizes copy.
void ResampleLine(const double* source, int32_t n, int32_t sourceStep, double* out, int32_t count, int32_t outStep);

// Blends a line of `count` samples (stride step) so that its two ends meet:
// with d the last minus the first, the k-th sample from each end (k < band)
// moves d / 2 * (1 - (k + 0.5) / band) towards the other end's value.
void BlendLineEnds(double* line, int32_t count, int32_t step, int32_t band);

FittedHeights FitHeights(const HeightGrid& grid, const HeightMapping& mapping);

} // namespace qn
