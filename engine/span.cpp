// Column span filler: paints the ground between two ray samples, one pixel row
// at a time, with detail texture, slope lighting, colour map and fog.
//
// fillspan is the plain filler, step by step as the arithmetic reads. The
// renderer uses the batched path below it, which paints the same bytes (tested)
// but shades a whole column at once: each pixel needs reads from four tables
// too large for the cache, and one pass per stage lets those reads overlap.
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
    return RoundToInt32Fast(F32(static_cast<double>(WrapSub(end, start)) * k));
}

int64_t ClampChannel(int64_t value) {
    return std::clamp<int64_t>(value, 0, 255);
}

int32_t ChannelOf(uint32_t color, int n) {
    return static_cast<int32_t>((color >> (16 - 8 * n)) & 255);
}

uint32_t TexelIndex(const SpanAttributes& a) {
    return ((static_cast<uint32_t>(a.TexV) >> 16) & 1023) * 1024 + ((static_cast<uint32_t>(a.TexU) >> 16) & 1023);
}

void Advance(SpanAttributes& a, const SpanAttributes& step) {
    a.TexU = WrapAdd(a.TexU, step.TexU);
    a.TexV = WrapAdd(a.TexV, step.TexV);
    a.SlopeX = WrapAdd(a.SlopeX, step.SlopeX);
    a.SlopeY = WrapAdd(a.SlopeY, step.SlopeY);
    a.Bump = WrapAdd(a.Bump, step.Bump);
    a.Color = WrapAdd(a.Color, step.Color);
}

// The rows a span paints, with its attributes at the first row and their steps.
struct SpanPlan {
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
    return true;
}

uint32_t* ColumnOf(const FrameContext& f, int32_t x) {
    return f.Pixels + static_cast<size_t>(x) * static_cast<size_t>(f.Height);
}

// The two table indices of a pixel: its light (by surface slope) and its colour-map entry.
struct SurfaceIndex {
    int32_t Light;
    int32_t Color;
};

SurfaceIndex SurfaceIndexOf(const FrameContext& f, const SpanAttributes& a, uint32_t t) {
    const DetailTexel texel = f.Texture[t];
    const DetailSlope slope = f.Slopes[t];

    // 64-bit: amplitude times bump can exceed 32 bits.
    const int64_t b = texel.Base + (static_cast<int64_t>(texel.Amplitude) * a.Bump) / 1048576;
    const int64_t nx = (slope.BaseX * int64_t{4096} + (static_cast<int64_t>(slope.AmpX) * a.Bump) / 256 + a.SlopeX / 2) / 4096;
    const int64_t ny = (slope.BaseY * int64_t{4096} + (static_cast<int64_t>(slope.AmpY) * a.Bump) / 256 + a.SlopeY / 2) / 4096;

    const int64_t q = (std::llabs(b) * 256 + a.Color) / 256;
    // Steep ground near the last rows would index past the table: read its last entry.
    const int64_t ci = std::min<int64_t>((q & 0x3FF00) + std::llabs(nx) + std::llabs(ny), kColorMapEntries - 1);
    return SurfaceIndex{static_cast<int32_t>(((ny & 255) << 8) + (nx & 255)), static_cast<int32_t>(ci)};
}

double LightOf(const FrameContext& f, int32_t i, int n) {
    const RGBf& sun = f.SunLight[i];
    const RGBf& sky = f.SkyLight[i];
    const float s = n == 0 ? sun.R : n == 1 ? sun.G : sun.B;
    const float k = n == 0 ? sky.R : n == 1 ? sky.G : sky.B;
    return static_cast<double>(s) + k;
}

uint32_t ShadePixel(const FrameContext& f, const SpanAttributes& a, int32_t density) {
    const SurfaceIndex s = SurfaceIndexOf(f, a, TexelIndex(a));
    const uint32_t c = f.ColorMap[s.Color];
    const double keep = F32((255.0 - density) / 255.0);
    uint32_t pixel = 0;
    for (int n = 0; n < 3; ++n) {
        const int64_t lit = RoundToInt32(F32(F32(ChannelOf(c, n) * keep) * LightOf(f, s.Light, n)));
        pixel = (pixel << 8) | static_cast<uint32_t>(ClampChannel(lit + fogterm(density, f.FogColor[n])));
    }
    return pixel;
}

// Fog factors of one density: the kept share of the surface and the fog added per channel.
struct FogBlend {
    float Keep;
    int32_t Add[3];          // at most 65535
};

FogBlend BlendFor(const FrameContext& f, int32_t density) {
    FogBlend b;
    b.Keep = static_cast<float>((255.0 - density) / 255.0);
    for (int n = 0; n < 3; ++n) b.Add[n] = static_cast<int32_t>(fogterm(density, f.FogColor[n]));
    return b;
}

// One channel: round(float32(float32(channel · keep) · light)) plus the fog, limited to 0..255.
// channel · keep is exact in double, so one float multiply rounds it the same way.
[[gnu::always_inline]] inline uint32_t LitChannel(uint32_t channel, float keep, double light, int32_t add) {
    const double v = static_cast<double>(static_cast<float>(static_cast<int32_t>(channel)) * keep) * light;
    int32_t lit;
    if (std::fabs(v) < 2.0e9) {
#if defined(__SSE2__)
        lit = _mm_cvtss_si32(_mm_set_ss(static_cast<float>(v)));   // nearest, halves to even
#else
        lit = static_cast<int32_t>(std::nearbyint(static_cast<float>(v)));
#endif
    } else {
        // Huge or not a number: saturate, then bring it where adding the fog cannot overflow.
        lit = std::clamp(RoundToInt32(F32(v)), -(1 << 20), 1 << 20);
    }
    const int32_t value = lit + add;
    return static_cast<uint32_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

uint32_t ShadeIndexed(const FrameContext& f, SurfaceIndex s, const FogBlend& fog) {
    const uint32_t c = f.ColorMap[s.Color];
    const RGBf& sun = f.SunLight[s.Light];
    const RGBf& sky = f.SkyLight[s.Light];
    const uint32_t red = LitChannel((c >> 16) & 255, fog.Keep, static_cast<double>(sun.R) + sky.R, fog.Add[0]);
    const uint32_t green = LitChannel((c >> 8) & 255, fog.Keep, static_cast<double>(sun.G) + sky.G, fog.Add[1]);
    const uint32_t blue = LitChannel(c & 255, fog.Keep, static_cast<double>(sun.B) + sky.B, fog.Add[2]);
    return (red << 16) | (green << 8) | blue;
}

} // namespace

void fillspan(const FrameContext& f, ColumnFog& fog, int32_t x, int32_t from, int32_t to,
              const SpanAttributes& start, const SpanAttributes& end) {
    SpanPlan plan;
    if (!PlanSpan(f, x, from, to, start, end, plan)) return;
    uint32_t* column = ColumnOf(f, x);
    SpanAttributes a = plan.Start;
    for (int32_t r = plan.R0; r < plan.R1; ++r) {
        fog.Density = WrapAdd(fog.Density, f.LightBuffer[r]);
        column[r] = fog.Density >= 255 ? f.FogColorPacked : ShadePixel(f, a, fog.Density);
        Advance(a, plan.Step);
    }
}

void queuespan(const FrameContext& f, ColumnRows& rows, int32_t x, int32_t from, int32_t to,
               const SpanAttributes& start, const SpanAttributes& end) {
    SpanPlan plan;
    if (!PlanSpan(f, x, from, to, start, end, plan)) return;
    uint32_t* texel = reinterpret_cast<uint32_t*>(rows.Scratch);
    SpanAttributes a = plan.Start;
    for (int32_t r = plan.R0; r < plan.R1; ++r) {
        // The texel is fetched now; the column is shaded when its ray is done.
        texel[r] = TexelIndex(a);
        __builtin_prefetch(f.Texture + texel[r]);
        __builtin_prefetch(f.Slopes + texel[r]);
        rows.Attributes[r] = a;
        Advance(a, plan.Step);
    }
    rows.Filled = std::max(rows.Filled, plan.R1);
}

void shadecolumn(const FrameContext& f, ColumnFog& fog, ColumnRows& rows, int32_t x, bool skyAbove) {
    if (x < 0 || x >= f.Width) return;
    const int32_t n = std::clamp(rows.Filled, 0, f.Height);
    const uint32_t* texel = reinterpret_cast<const uint32_t*>(rows.Scratch);
    int32_t* density = rows.Scratch + f.Height;
    SurfaceIndex* surface = reinterpret_cast<SurfaceIndex*>(rows.Scratch + 2 * f.Height);
    static_assert(sizeof(SurfaceIndex) == 2 * sizeof(int32_t));

    // Fully fogged rows read no tables; this pass starts the reads the next one needs.
    int32_t d = fog.Density;
    for (int32_t r = 0; r < n; ++r) {
        d = WrapAdd(d, f.LightBuffer[r]);
        density[r] = d;
        if (d >= 255) continue;
        surface[r] = SurfaceIndexOf(f, rows.Attributes[r], texel[r]);
        __builtin_prefetch(f.SunLight + surface[r].Light);
        __builtin_prefetch(f.SkyLight + surface[r].Light);
        __builtin_prefetch(f.ColorMap + surface[r].Color);
    }
    uint32_t* column = ColumnOf(f, x);
    int32_t blendDensity = fog.Density;
    FogBlend blend = BlendFor(f, blendDensity);
    for (int32_t r = 0; r < n; ++r) {
        if (density[r] >= 255) {
            column[r] = f.FogColorPacked;
            continue;
        }
        if (density[r] != blendDensity) {
            blendDensity = density[r];
            blend = BlendFor(f, blendDensity);
        }
        column[r] = ShadeIndexed(f, surface[r], blend);
    }
    fog.Density = d;
    if (skyAbove) fillsky(f, fog, x, n * 256);
}

} // namespace qn
