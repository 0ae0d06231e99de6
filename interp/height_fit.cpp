// Heights to units, the triangle filter, the edge blend and the rounding to steps.
#include "interp/height_fit.h"

#include <algorithm>
#include <cmath>

#include "engine/fixed.h"

namespace qn {

void ResampleLine(const double* source, int32_t n, int32_t sourceStep, double* out, int32_t count, int32_t outStep) {
    if (n == count) {
        for (int32_t i = 0; i < count; ++i) out[int64_t{i} * outStep] = source[int64_t{i} * sourceStep];
        return;
    }
    const double ratio = static_cast<double>(n) / count;
    const double radius = std::max(1.0, ratio);
    for (int32_t i = 0; i < count; ++i) {
        const double centre = (i + 0.5) * ratio - 0.5;
        const auto first = static_cast<int64_t>(std::floor(centre - radius)) + 1;
        const auto last = static_cast<int64_t>(std::ceil(centre + radius)) - 1;
        double sum = 0.0, weights = 0.0;
        for (int64_t j = first; j <= last; ++j) {
            const double w = 1.0 - std::abs(static_cast<double>(j) - centre) / radius;
            if (w <= 0.0) continue;
            const int64_t k = std::clamp<int64_t>(j, 0, n - 1);
            sum += w * source[k * sourceStep];
            weights += w;
        }
        out[int64_t{i} * outStep] = sum / weights;
    }
}

void BlendLineEnds(double* line, int32_t count, int32_t step, int32_t band) {
    band = std::min(band, count / 2);
    if (band < 1) return;
    const double half = (line[int64_t{count - 1} * step] - line[0]) / 2.0;
    for (int32_t k = 0; k < band; ++k) {
        const double move = half * (1.0 - (k + 0.5) / band);
        line[int64_t{k} * step] += move;
        line[int64_t{count - 1 - k} * step] -= move;
    }
}

FittedHeights FitHeights(const HeightGrid& grid, const HeightMapping& mapping) {
    FittedHeights fitted;
    const int64_t cells = int64_t{grid.Width} * grid.Height;
    double low = INFINITY, high = -INFINITY;
    for (const float v : grid.Values) {
        if (std::isnan(v)) {
            ++fitted.NoDataCells;
            continue;
        }
        low = std::min(low, static_cast<double>(v));
        high = std::max(high, static_cast<double>(v));
    }
    if (fitted.NoDataCells == cells) low = high = 0.0;
    fitted.Low = low;
    fitted.High = high;

    // Heights in units; a NoData cell takes the file's lowest height.
    const double fitScale = high > low ? kFitTopUnits / (high - low) : 0.0;
    // A file's own stated mapping stands in for the fit; a given scale overrules both.
    HeightMapping used = mapping;
    if (used.Fit && grid.Stated) used = HeightMapping{false, grid.StatedScale, grid.StatedOffset};
    fitted.UsedStated = mapping.Fit && grid.Stated;
    const auto units = [&](double v) { return used.Fit ? (v - low) * fitScale : v * used.Scale + used.Offset; };
    std::vector<double> source(static_cast<size_t>(cells));
    for (int64_t i = 0; i < cells; ++i) {
        const float v = grid.Values[static_cast<size_t>(i)];
        source[static_cast<size_t>(i)] = units(std::isnan(v) ? low : v);
    }

    // Rows first (width to kMapSize), then columns (height to kMapSize).
    std::vector<double> across(static_cast<size_t>(grid.Height) * kMapSize);
    for (int32_t y = 0; y < grid.Height; ++y)
        ResampleLine(source.data() + int64_t{y} * grid.Width, grid.Width, 1, across.data() + int64_t{y} * kMapSize,
                     kMapSize, 1);
    source.clear();
    source.shrink_to_fit();
    std::vector<double> map(static_cast<size_t>(kMapCells));
    for (int32_t x = 0; x < kMapSize; ++x)
        ResampleLine(across.data() + x, grid.Height, kMapSize, map.data() + x, kMapSize, kMapSize);

    // A picture the map's size along an axis is taken to wrap along it, as the
    // classic pairs and this program's exports do; elevation models never wrap.
    fitted.BlendedX = !(grid.Picture && grid.Width == kMapSize);
    fitted.BlendedY = !(grid.Picture && grid.Height == kMapSize);
    if (fitted.BlendedX)
        for (int32_t y = 0; y < kMapSize; ++y) BlendLineEnds(map.data() + int64_t{y} * kMapSize, kMapSize, 1, kEdgeBlendCells);
    if (fitted.BlendedY)
        for (int32_t x = 0; x < kMapSize; ++x) BlendLineEnds(map.data() + x, kMapSize, kMapSize, kEdgeBlendCells);

    fitted.Steps.resize(static_cast<size_t>(kMapCells));
    for (int32_t i = 0; i < kMapCells; ++i) {
        const double steps = std::nearbyint(map[static_cast<size_t>(i)] * kHeightSteps);   // halves to even
        const double kept = std::isnan(steps) ? 0.0 : std::clamp(steps, -32768.0, 32767.0);
        if (kept != steps) ++fitted.Clamped;
        fitted.Steps[static_cast<size_t>(i)] = static_cast<int16_t>(kept);
    }
    return fitted;
}

} // namespace qn
