// Column span filler: paints the ground between two ray samples, one pixel row
// at a time, with detail texture, slope lighting, colour map and fog.
//
// Two loops paint the rows. The plain one follows the arithmetic step by step;
// the fast one, which the renderer uses, gives the same bytes (tested) with the
// fog factors worked out only when the density changes, rounding without a
// library call and the texture fetched a few rows ahead.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/fixed.h"
#include "engine/render.h"

namespace qn {

namespace {

constexpr int32_t kPrefetchRows = 4;

int32_t ClampSpanColor(int32_t color, const char* below, const char* above) {
    if (color < 0) {
        std::cout << below << '\n';
        return 0;
    }
    if (color > kMaxSpanColor) {
        std::cout << above << '\n';
        return kMaxSpanColor;
    }
    return color;
}

int32_t SpanStep(int32_t start, int32_t end, double k) {
    return RoundToInt32(F32(static_cast<double>(WrapSub(end, start)) * k));
}

int64_t ClampChannel(int64_t value) {
    return std::clamp<int64_t>(value, 0, 255);
}

uint32_t TexelIndex(int32_t u, int32_t v) {
    return ((static_cast<uint32_t>(v) >> 16) & 1023) * 1024 + ((static_cast<uint32_t>(u) >> 16) & 1023);
}

void Advance(SpanAttributes& a, const SpanAttributes& step) {
    a.TexU = WrapAdd(a.TexU, step.TexU);
    a.TexV = WrapAdd(a.TexV, step.TexV);
    a.SlopeX = WrapAdd(a.SlopeX, step.SlopeX);
    a.SlopeY = WrapAdd(a.SlopeY, step.SlopeY);
    a.Bump = WrapAdd(a.Bump, step.Bump);
    a.Color = WrapAdd(a.Color, step.Color);
}

// What both loops need: the rows to paint and the attributes with their steps.
struct SpanPlan {
    uint32_t* Column;
    int32_t R0, R1;
    SpanAttributes Start;
    SpanAttributes Step;
};

// The guards and the per-span set-up; false when the column is outside the buffer.
bool PlanSpan(const FrameContext& f, int32_t x, int32_t from, int32_t to, const SpanAttributes& start,
              const SpanAttributes& end, SpanPlan& plan) {
    if (x < 0 || x >= f.Width) {
        std::cout << "chezachert:X outside of range.\n";
        return false;
    }
    const int64_t topRow = std::min<int64_t>((static_cast<int64_t>(f.Height) - 1) * 256, INT32_MAX);
    if (from < 0) from = 0;
    else if (from > topRow) from = static_cast<int32_t>(topRow);

    SpanAttributes a = start;
    SpanAttributes e = end;
    a.Color = ClampSpanColor(a.Color, "Wooops[ h1<0] !", "Wooops[ h1>max] !");
    e.Color = ClampSpanColor(e.Color, "Wooops[h2<0] !", "Wooops[h2>max] !");

    const double k = F32(256.0 / (static_cast<double>(to) - static_cast<double>(from)));
    plan.Step = {SpanStep(a.TexU, e.TexU, k),     SpanStep(a.TexV, e.TexV, k),  SpanStep(a.SlopeX, e.SlopeX, k),
                 SpanStep(a.SlopeY, e.SlopeY, k), SpanStep(a.Bump, e.Bump, k), SpanStep(a.Color, e.Color, k)};
    plan.Start = a;
    plan.R0 = from / 256;
    plan.R1 = std::clamp(to / 256, 0, f.Height);
    plan.Column = f.Pixels + static_cast<size_t>(x) * static_cast<size_t>(f.Height);
    return true;
}

// The colour-map entry and the light of one pixel.
struct Surface {
    uint32_t Color;
    double Light[3];
};

Surface SurfaceAt(const FrameContext& f, const SpanAttributes& a) {
    const uint32_t t = TexelIndex(a.TexU, a.TexV);
    const DetailTexel texel = f.Texture[t];
    const DetailSlope slope = f.Slopes[t];

    // 64-bit: amplitude times bump can exceed 32 bits.
    const int64_t b = texel.Base + (static_cast<int64_t>(texel.Amplitude) * a.Bump) / 1048576;
    const int64_t nx = (slope.BaseX * int64_t{4096} + (static_cast<int64_t>(slope.AmpX) * a.Bump) / 256 + a.SlopeX / 2) / 4096;
    const int64_t ny = (slope.BaseY * int64_t{4096} + (static_cast<int64_t>(slope.AmpY) * a.Bump) / 256 + a.SlopeY / 2) / 4096;

    const int64_t i = ((ny & 255) << 8) + (nx & 255);
    const RGBf sun = f.SunLight[i];
    const RGBf sky = f.SkyLight[i];

    const int64_t q = (std::llabs(b) * 256 + a.Color) / 256;
    // Steep ground near the last rows would index past the table: read its last entry.
    const int64_t ci = std::min<int64_t>((q & 0x3FF00) + std::llabs(nx) + std::llabs(ny), kColorMapEntries - 1);

    Surface s;
    s.Color = f.ColorMap[ci];
    s.Light[0] = static_cast<double>(sun.R) + sky.R;
    s.Light[1] = static_cast<double>(sun.G) + sky.G;
    s.Light[2] = static_cast<double>(sun.B) + sky.B;
    return s;
}

int32_t ChannelOf(uint32_t color, int n) {
    return static_cast<int32_t>((color >> (16 - 8 * n)) & 255);
}

uint32_t ShadePixel(const FrameContext& f, const SpanAttributes& a, int32_t density) {
    const Surface s = SurfaceAt(f, a);
    const double keep = F32((255.0 - density) / 255.0);
    uint32_t pixel = 0;
    for (int n = 0; n < 3; ++n) {
        const int64_t lit = RoundToInt32(F32(F32(ChannelOf(s.Color, n) * keep) * s.Light[n]));
        pixel = (pixel << 8) | static_cast<uint32_t>(ClampChannel(lit + fogterm(density, f.FogColor[n])));
    }
    return pixel;
}

// Fog factors of one density: the kept share of the surface and the fog added per channel.
struct FogBlend {
    float Keep;
    int64_t Add[3];
};

FogBlend BlendFor(const FrameContext& f, int32_t density) {
    FogBlend b;
    b.Keep = static_cast<float>((255.0 - density) / 255.0);
    for (int n = 0; n < 3; ++n) b.Add[n] = fogterm(density, f.FogColor[n]);
    return b;
}

// round(float32(v)) for the lit part of a channel.
int64_t RoundLit(double v) {
    if (!(std::fabs(v) < 2.0e9)) return RoundToInt32(F32(v));   // huge or not a number: the saturating path
    const float single = static_cast<float>(v);
#if defined(__SSE2__)
    return _mm_cvtss_si32(_mm_set_ss(single));   // the current rounding mode: nearest, halves to even
#else
    return static_cast<int64_t>(std::nearbyint(single));
#endif
}

uint32_t ShadePixelFast(const FrameContext& f, const SpanAttributes& a, const FogBlend& fog) {
    const Surface s = SurfaceAt(f, a);
    uint32_t pixel = 0;
    for (int n = 0; n < 3; ++n) {
        // channel · Keep is exact in double, so one float multiply rounds it the same way.
        const float kept = static_cast<float>(ChannelOf(s.Color, n)) * fog.Keep;
        const int64_t lit = RoundLit(static_cast<double>(kept) * s.Light[n]);
        pixel = (pixel << 8) | static_cast<uint32_t>(ClampChannel(lit + fog.Add[n]));
    }
    return pixel;
}

} // namespace

void fillspanreference(const FrameContext& f, ColumnFog& fog, int32_t x, int32_t from, int32_t to,
                       const SpanAttributes& start, const SpanAttributes& end) {
    SpanPlan plan;
    if (!PlanSpan(f, x, from, to, start, end, plan)) return;
    SpanAttributes a = plan.Start;
    for (int32_t r = plan.R0; r < plan.R1; ++r) {
        fog.Density = WrapAdd(fog.Density, f.LightBuffer[r]);
        plan.Column[r] = fog.Density >= 255 ? f.FogColorPacked : ShadePixel(f, a, fog.Density);
        Advance(a, plan.Step);
    }
}

void fillspan(const FrameContext& f, ColumnFog& fog, int32_t x, int32_t from, int32_t to,
              const SpanAttributes& start, const SpanAttributes& end) {
    SpanPlan plan;
    if (!PlanSpan(f, x, from, to, start, end, plan)) return;
    if (plan.R0 >= plan.R1) return;

    SpanAttributes a = plan.Start;
    // The texel a few rows up, fetched early: the texture is too large to stay in the cache.
    int32_t aheadU = WrapAdd(a.TexU, WrapMul(plan.Step.TexU, kPrefetchRows));
    int32_t aheadV = WrapAdd(a.TexV, WrapMul(plan.Step.TexV, kPrefetchRows));
    int32_t density = fog.Density;
    FogBlend blend = BlendFor(f, density);
    for (int32_t r = plan.R0; r < plan.R1; ++r) {
        const uint32_t ahead = TexelIndex(aheadU, aheadV);
        __builtin_prefetch(f.Texture + ahead);
        __builtin_prefetch(f.Slopes + ahead);
        if (f.LightBuffer[r] != 0) {
            density = WrapAdd(density, f.LightBuffer[r]);
            blend = BlendFor(f, density);
        }
        plan.Column[r] = density >= 255 ? f.FogColorPacked : ShadePixelFast(f, a, blend);
        Advance(a, plan.Step);
        aheadU = WrapAdd(aheadU, plan.Step.TexU);
        aheadV = WrapAdd(aheadV, plan.Step.TexV);
    }
    fog.Density = density;
}

} // namespace qn
