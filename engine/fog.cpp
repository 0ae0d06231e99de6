// Fog volumes and sky: the two cloud slabs over every cell the ray passes are
// counted as density deltas per screen row, which the column's pixel loops sum
// up from the bottom; beyond the far distance the column shows the sky gradient.
#include "engine/fog.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/fixed.h"

namespace qn {

void FillSkyTable(RGBf* sky, int32_t height, int32_t horizonOffset) {
    const int32_t half = height / 2;
    const int64_t horizon = int64_t{half} - horizonOffset;
    for (int32_t y = 0; y < height; ++y) {
        // The gradient's scale stays half the port height wherever the horizon lies.
        const double v = half / (static_cast<double>(y - horizon) - 0.5);
        const double w = 0.2 * std::sqrt(1.0 + v * v);
        const double u = w / std::sqrt(1.0 + w * w);
        sky[y] = RGBf{static_cast<float>(0.6 * u), static_cast<float>(0.8 * u), static_cast<float>(u)};
    }
}

void SetCloudOffset(WorldState& w) {
    w.CloudOffset[0] = RoundToInt32(F32(static_cast<double>(kCloudDriftX) * w.FogTime));
    w.CloudOffset[1] = RoundToInt32(F32(static_cast<double>(kCloudDriftY) * w.FogTime));
}

void ResetColumnFog(const FrameContext& f, ColumnFog& fog) {
    std::fill(f.LightBuffer, f.LightBuffer + f.Height, 0);
    fog.Density = 0;
    fog.CountedTo = 0;
}

void countclouds(const FrameContext& f, ColumnFog& fog, const RaySample& s, RowFixed columnRow) {
    if (s.Dist <= fog.CountedTo) return;
    int32_t c[4];
    CloudSlabHeights(f, s.X, s.Y, s.CellA, s.CellB, s.Frac, c);
    const int32_t n = (s.Dist - fog.CountedTo) / kOneCell + 1;
    const auto row = [&s](int32_t h) { return ProjectedRow(int64_t{h} * kFracUnit, s.Offset, s.Scale); };
    if (c[1] > c[0]) {
        adddensity(f, fog, row(c[0]), n, columnRow);
        adddensity(f, fog, row(c[1]), -n, columnRow);
    }
    if (c[3] > c[2]) {
        adddensity(f, fog, row(c[2]), n, columnRow);
        adddensity(f, fog, row(c[3]), -n, columnRow);
    }
    fog.CountedTo = CellStart(WrapAdd(s.Dist, kOneCell));
}

void adddensity(const FrameContext& f, ColumnFog& fog, RowFixed row, int32_t k, RowFixed columnRow) {
    const int32_t r = row / kRowUnit;
    if (r >= f.Height) return;
    // Rows below the screen count at once too, whatever the caller's column top.
    if (columnRow / kRowUnit > r || r < 0) fog.Density = WrapAdd(fog.Density, k);
    else f.LightBuffer[r] = WrapAdd(f.LightBuffer[r], k);
}

void fillsky(const FrameContext& f, ColumnFog& fog, int32_t x, RowFixed row) {
    if (x < 0 || x >= f.Width) return;
    const int32_t r0 = std::max(row / kRowUnit, 0);
    uint32_t* column = f.Pixels + static_cast<size_t>(x) * static_cast<size_t>(f.Height);
    for (int32_t r = r0; r < f.Height; ++r) {
        fog.Density = WrapAdd(fog.Density, f.LightBuffer[r]);
        if (fog.Density >= 255) {
            column[r] = f.FogColorPacked;
            continue;
        }
        const RGBf sky = f.Sky[r];
        const double keep = 255.0 - fog.Density;
        const double factors[3] = {sky.R, sky.G, sky.B};
        uint32_t pixel = 0;
        for (int n = 0; n < 3; ++n) {
            const int64_t value = RoundToInt32Fast(factors[n] * keep) + FogTerm(fog.Density, f.FogColor[n]);
            pixel = (pixel << 8) | static_cast<uint32_t>(std::clamp<int64_t>(value, 0, 255));
        }
        column[r] = pixel;
    }
}

} // namespace qn
