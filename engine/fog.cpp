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

// Screen row (1/256 pixel) of a height of h steps at the sample, projected like the ground.
[[gnu::always_inline]] inline int32_t SlabRow(const RaySample& s, int32_t h) {
    return RoundToInt32Fast(F32(static_cast<double>(int64_t{h} * 4096 + s.Offset) * s.Scale));
}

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

// AddDensity with the column's top row already divided out.
[[gnu::always_inline]] inline void AddDensityBelow(const FrameContext& f, ColumnFog& fog, int32_t r256, int32_t k,
                                                   int32_t top) {
    const int32_t r = r256 / 256;
    if (r >= f.Height) return;
    int32_t* entry = f.LightBuffer + r;
    if (top > r || r < 0) {
        if (!fog.Deferred) {
            fog.Density = WrapAdd(fog.Density, k);
            return;
        }
        if (top >= f.Height) return;
        entry = f.LightBuffer + std::max(top, 0);
    }
    *entry = WrapAdd(*entry, k);
}

// SlabRow of four heights at once. Each lane forms the same double product and
// rounds it to float and then to an integer the same way; a lane outside the
// int32 range (the conversion's 0x80000000) is redone one at a time.
inline void SlabRows(const RaySample& s, int32_t c0, int32_t c1, int32_t c2, int32_t c3, int32_t* rows) {
#if defined(__SSE2__)
    const __m128i h = _mm_set_epi32(c3, c2, c1, c0);
    const __m128d step = _mm_set1_pd(4096.0);
    const __m128d offset = _mm_set1_pd(static_cast<double>(s.Offset));
    const __m128d scale = _mm_set1_pd(static_cast<double>(s.Scale));
    const __m128d low = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(h), step), offset), scale);
    const __m128d high = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(h, h)), step), offset), scale);
    const __m128i r = _mm_cvtps_epi32(_mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows), r);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(r, _mm_set1_epi32(INT32_MIN))) == 0) return;
#endif
    rows[0] = SlabRow(s, c0);
    rows[1] = SlabRow(s, c1);
    rows[2] = SlabRow(s, c2);
    rows[3] = SlabRow(s, c3);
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
    if (s.Dist <= fog.CountedTo) return;

    const MapCell& a = f.Cells[s.CellA];
    const MapCell& b = f.Cells[s.CellB];
    const int32_t ground = (a.ShadowHeight * 4096 + (b.ShadowHeight - a.ShadowHeight) * s.Frac) / 4096;

    // Each layer drifts its own way: the offset turned by a quarter turn per layer.
    const int32_t ox = f.CloudOffset[0];
    const int32_t oy = f.CloudOffset[1];
    int32_t c0 = f.Cells[CellIndex(WrapAdd(s.X, ox), WrapAdd(s.Y, oy))].CloudLayer[0] - 10;
    int32_t c1 = f.Cells[CellIndex(WrapSub(s.X, oy), WrapAdd(s.Y, ox))].CloudLayer[1] + 1280;
    int32_t c2 = f.Cells[CellIndex(WrapAdd(s.X, oy), WrapSub(s.Y, ox))].CloudLayer[2] + 640;
    int32_t c3 = f.Cells[CellIndex(WrapSub(s.X, oy), WrapSub(s.Y, ox))].CloudLayer[3] + 2560;
    c0 = std::max(c0, ground);
    c1 = std::max(c1, ground);
    c2 = std::max(c2, ground);
    c3 = std::max(c3, ground);

    const int32_t n = (s.Dist - fog.CountedTo) / 4096 + 1;
    fog.CountedTo = WrapAdd(s.Dist, 4096) & ~4095;
    const bool lower = c1 > c0, upper = c3 > c2;
    if (!lower && !upper) return;

    int32_t rows[4];
    SlabRows(s, c0, c1, c2, c3, rows);
    const int32_t top = columnRow / 256;
    if (lower) {
        AddDensityBelow(f, fog, rows[0], n, top);
        AddDensityBelow(f, fog, rows[1], -n, top);
    }
    if (upper) {
        AddDensityBelow(f, fog, rows[2], n, top);
        AddDensityBelow(f, fog, rows[3], -n, top);
    }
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
