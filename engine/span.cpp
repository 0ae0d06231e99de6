// Column span filler: paints the ground between two ray samples, one pixel row
// at a time, with detail texture, slope lighting, colour map and fog.
//
// This is the renderer's reference, step by step as the arithmetic reads: read
// it first. The plain column path (DrawColumnPlain in render.cpp) paints with it,
// and shares the crossing walk and this file's span set-up (PlanSpan) with the
// batched path, which paints the same bytes (tested) but shades a whole column
// at once: column_batch.cpp, and its AVX2 form column_avx2.cpp.
#include "engine/span.h"

#include <algorithm>
#include <cstdlib>

#include <immintrin.h>

#include "base/trace.h"
#include "engine/fixed.h"
#include "engine/projection.h"

namespace qn {

namespace {

// A line of the span guards, to standard output or where the frame collects them.
void Say(const FrameContext& f, const char* line) {
    if (f.Messages != nullptr) f.Messages->append(line).push_back('\n');
    else TraceLine(TraceKind::Guard, line);
}

int32_t ClampSpanColor(const FrameContext& f, int32_t color, const char* below, const char* above) {
    if (color < 0) {
        Say(f, below);
        return 0;
    }
    if (color > kMaxSpanColor) {
        Say(f, above);
        return kMaxSpanColor;
    }
    return color;
}

int32_t SpanStep(int32_t start, int32_t end, double k) {
    return RoundToInt32Fast(F32(static_cast<double>(WrapSub(end, start)) * k));
}

// The six SpanSteps at once: each lane forms the same double product, rounds it
// to float and then to an integer, halves to even. False when a lane is outside
// the int32 range (or not a number), which the plain SpanStep saturates.
bool SpanSteps(const SpanAttributes& a, const SpanAttributes& e, double k, SpanAttributes& step) {
    static_assert(offsetof(SpanAttributes, TexU) == 0 && offsetof(SpanAttributes, Bump) == 16 &&
                  offsetof(SpanAttributes, Color) == 20);
    const __m128i d0 = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&e.TexU)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(&a.TexU)));
    const __m128i d1 = _mm_sub_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&e.Bump)),
                                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&a.Bump)));
    const __m128d kk = _mm_set1_pd(k);
    const __m128 f0 = _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(d0), kk)),
                                    _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(d0, d0)), kk)));
    const __m128 f1 = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(d1), kk));
    const __m128i s0 = CvtPsEpi32(f0);
    const __m128i s1 = CvtPsEpi32(f1);   // lanes 2 and 3 are 0
    const __m128i bad = _mm_set1_epi32(INT32_MIN);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi32(s0, bad), _mm_cmpeq_epi32(s1, bad))) != 0) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&step.TexU), s0);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&step.Bump), s1);
    return true;
}

int64_t ClampChannel(int64_t value) {
    return std::clamp<int64_t>(value, 0, 255);
}

int32_t ChannelOf(uint32_t color, int n) {
    return static_cast<int32_t>((color >> (16 - 8 * n)) & 255);
}

uint32_t TexelIndex(const SpanAttributes& a) {
    return ((static_cast<uint32_t>(a.TexV) >> kTexelBits) & kMapMask) * kMapSize + ((static_cast<uint32_t>(a.TexU) >> kTexelBits) & kMapMask);
}

void Advance(SpanAttributes& a, const SpanAttributes& step) {
    a.TexU = WrapAdd(a.TexU, step.TexU);
    a.TexV = WrapAdd(a.TexV, step.TexV);
    a.SlopeX = WrapAdd(a.SlopeX, step.SlopeX);
    a.SlopeY = WrapAdd(a.SlopeY, step.SlopeY);
    a.Bump = WrapAdd(a.Bump, step.Bump);
    a.Color = WrapAdd(a.Color, step.Color);
    a.Red = WrapAdd(a.Red, step.Red);
    a.Green = WrapAdd(a.Green, step.Green);
    a.Blue = WrapAdd(a.Blue, step.Blue);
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
    const int64_t nx = (slope.BaseX * int64_t{kFracUnit} + (static_cast<int64_t>(slope.AmpX) * a.Bump) / 256 + a.SlopeX / 2) / kFracUnit;
    const int64_t ny = (slope.BaseY * int64_t{kFracUnit} + (static_cast<int64_t>(slope.AmpY) * a.Bump) / 256 + a.SlopeY / 2) / kFracUnit;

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
    const uint32_t c = f.GroundColors != nullptr ? GroundColorOf(a.Red, a.Green, a.Blue) : f.ColorMap[s.Color];
    const double keep = F32((255.0 - density) / 255.0);
    uint32_t pixel = 0;
    for (int n = 0; n < 3; ++n) {
        const int64_t lit = RoundToInt32(F32(F32(ChannelOf(c, n) * keep) * LightOf(f, s.Light, n)));
        pixel = (pixel << 8) | static_cast<uint32_t>(ClampChannel(lit + FogTerm(density, f.FogColor[n])));
    }
    return pixel;
}

} // namespace

uint32_t ShadeGround(const FrameContext& f, const SpanAttributes& a) {
    SpanAttributes limited = a;
    limited.Color = std::clamp(a.Color, 0, kMaxSpanColor);
    return ShadePixel(f, limited, 0);
}

bool PlanSpan(const FrameContext& f, int32_t x, RowFixed from, RowFixed to, const SpanAttributes& start,
              const SpanAttributes& end, SpanPlan& plan) {
    if (x < 0 || x >= f.Width) {
        Say(f, "chezachert:X outside of range.");
        return false;
    }
    const int64_t topRow = std::min<int64_t>((static_cast<int64_t>(f.Height) - 1) * kRowUnit, INT32_MAX);
    if (from < 0) from = 0;
    else if (from > topRow) from = static_cast<int32_t>(topRow);

    SpanAttributes a = start;
    SpanAttributes e = end;
    a.Color = ClampSpanColor(f, a.Color, "Wooops[ h1<0] !", "Wooops[ h1>max] !");
    e.Color = ClampSpanColor(f, e.Color, "Wooops[h2<0] !", "Wooops[h2>max] !");

    const double k = F32(double{kRowUnit} / (static_cast<double>(to) - static_cast<double>(from)));   // per pixel row
    if (!SpanSteps(a, e, k, plan.Step)) {
        plan.Step = {SpanStep(a.TexU, e.TexU, k),     SpanStep(a.TexV, e.TexV, k),  SpanStep(a.SlopeX, e.SlopeX, k),
                     SpanStep(a.SlopeY, e.SlopeY, k), SpanStep(a.Bump, e.Bump, k), SpanStep(a.Color, e.Color, k),
                     0, 0, 0};
    }
    if (f.GroundColors != nullptr) {
        plan.Step.Red = SpanStep(a.Red, e.Red, k);
        plan.Step.Green = SpanStep(a.Green, e.Green, k);
        plan.Step.Blue = SpanStep(a.Blue, e.Blue, k);
    } else {
        plan.Step.Red = plan.Step.Green = plan.Step.Blue = 0;
    }
    plan.Start = a;
    plan.R0 = from / kRowUnit;
    plan.R1 = std::clamp(to / kRowUnit, 0, f.Height);
    return true;
}

void fillspan(const FrameContext& f, ColumnFog& fog, int32_t x, RowFixed from, RowFixed to,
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

} // namespace qn
