// Fog volumes and sky: the two cloud slabs over every cell the ray passes are
// counted as density deltas per screen row, which the column's pixel loops sum
// up from the bottom; beyond the far distance the column shows the sky gradient.
#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/fixed.h"
#include "engine/render.h"

namespace qn {

namespace {

[[gnu::always_inline]] inline void AddDensity(const FrameContext& f, ColumnFog& fog, int32_t r256, int32_t k,
                                              int32_t columnRow) {
    const int32_t r = r256 / 256;
    if (r >= f.Height) return;
    if (columnRow / 256 > r || r < 0) {
        // Already passed: counts from the current top at once. The top row is
        // the next one painted, so a delta there has the same effect. Rows
        // below the screen never index the buffer, whatever the caller's top.
        const int32_t top = std::max(columnRow / 256, 0);
        if (!fog.Deferred) fog.Density = WrapAdd(fog.Density, k);
        else if (top < f.Height) f.LightBuffer[top] = WrapAdd(f.LightBuffer[top], k);
    } else {
        f.LightBuffer[r] = WrapAdd(f.LightBuffer[r], k);
    }
}

} // namespace

void fillskytable(RGBf* sky, int32_t height) {
    const int32_t half = height / 2;
    for (int32_t y = 0; y < height; ++y) {
        const double v = half / ((y - half) - 0.5);
        const double w = 0.2 * std::sqrt(1.0 + v * v);
        const double u = w / std::sqrt(1.0 + w * w);
        sky[y] = RGBf{static_cast<float>(0.6 * u), static_cast<float>(0.8 * u), static_cast<float>(u)};
    }
}

void setcloudoffset(WorldState& w) {
    w.CloudOffset[0] = RoundToInt32(F32(static_cast<double>(kCloudDriftX) * w.FogTime));
    w.CloudOffset[1] = RoundToInt32(F32(static_cast<double>(kCloudDriftY) * w.FogTime));
}

void resetcolumnfog(const FrameContext& f, ColumnFog& fog) {
    std::fill(f.LightBuffer, f.LightBuffer + f.Height, 0);
    fog.Density = 0;
    fog.CountedTo = 0;
}

void countclouds(const FrameContext& f, ColumnFog& fog, const RaySample& s, int32_t columnRow) {
    countcloudsinline(f, fog, s, columnRow);
}

void adddensity(const FrameContext& f, ColumnFog& fog, int32_t r256, int32_t k, int32_t columnRow) {
    AddDensity(f, fog, r256, k, columnRow);
}

void fillsky(const FrameContext& f, ColumnFog& fog, int32_t x, int32_t row) {
    if (x < 0 || x >= f.Width) return;
    const int32_t r0 = std::max(row / 256, 0);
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
            const int64_t value = RoundToInt32Fast(factors[n] * keep) + fogterm(fog.Density, f.FogColor[n]);
            pixel = (pixel << 8) | static_cast<uint32_t>(std::clamp<int64_t>(value, 0, 255));
        }
        column[r] = pixel;
    }
}

} // namespace qn
