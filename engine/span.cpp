// Column span filler: paints the ground between two ray samples, one pixel row
// at a time, with detail texture, slope lighting, colour map and fog.
//
// fillspan is the plain filler, step by step as the arithmetic reads. The
// renderer uses the batched path below it, which paints the same bytes (tested)
// but shades a whole column at once: each pixel needs reads from four tables
// too large for the cache, and one pass per stage lets those reads overlap.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iostream>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "engine/cpu.h"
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

// The six SpanSteps at once: each lane forms the same double product, rounds it
// to float and then to an integer, halves to even. False when a lane is outside
// the int32 range (or not a number), which the plain SpanStep saturates.
bool SpanSteps(const SpanAttributes& a, const SpanAttributes& e, double k, SpanAttributes& step) {
#if defined(__SSE2__)
    static_assert(sizeof(SpanAttributes) == 24 && offsetof(SpanAttributes, TexU) == 0 && offsetof(SpanAttributes, Color) == 20);
    const __m128i d0 = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&e.TexU)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(&a.TexU)));
    const __m128i d1 = _mm_sub_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&e.Bump)),
                                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&a.Bump)));
    const __m128d kk = _mm_set1_pd(k);
    const __m128 f0 = _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(d0), kk)),
                                    _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(d0, d0)), kk)));
    const __m128 f1 = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(d1), kk));
    const __m128i s0 = _mm_cvtps_epi32(f0);
    const __m128i s1 = _mm_cvtps_epi32(f1);   // lanes 2 and 3 are 0
    const __m128i bad = _mm_set1_epi32(INT32_MIN);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi32(s0, bad), _mm_cmpeq_epi32(s1, bad))) != 0) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&step.TexU), s0);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&step.Bump), s1);
    return true;
#else
    (void)a, (void)e, (void)k, (void)step;
    return false;
#endif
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
    if (!SpanSteps(a, e, k, plan.Step)) {
        plan.Step = {SpanStep(a.TexU, e.TexU, k),     SpanStep(a.TexV, e.TexV, k),  SpanStep(a.SlopeX, e.SlopeX, k),
                     SpanStep(a.SlopeY, e.SlopeY, k), SpanStep(a.Bump, e.Bump, k), SpanStep(a.Color, e.Color, k)};
    }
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

//----------------------------------------------------------------------------------
// Batched column path
//----------------------------------------------------------------------------------

// The per-row arrays of ColumnRows::Work.
struct RowArrays {
    int32_t* Texel;          // texture entry
    int32_t* SlopeX;
    int32_t* SlopeY;
    int32_t* Bump;
    int32_t* Color;
    int32_t* Density;        // fog density the row is painted with
    int32_t* Light;          // light table entry
    int32_t* ColorIndex;     // colour-map entry
};

[[gnu::always_inline]] inline RowArrays ArraysOf(const FrameContext& f, const ColumnRows& rows) {
    const size_t stride = columnrowstride(f.Height);
    int32_t* w = rows.Work;
    return RowArrays{w, w + stride, w + 2 * stride, w + 3 * stride, w + 4 * stride,
                     w + 5 * stride, w + 6 * stride, w + 7 * stride};
}

#if defined(__SSE2__)

// Low two lanes of v as doubles, and the high two.
inline __m128d LowPd(__m128i v) { return _mm_cvtepi32_pd(v); }
inline __m128d HighPd(__m128i v) { return _mm_cvtepi32_pd(_mm_unpackhi_epi64(v, v)); }

// trunc(v · scale) of four int32 lanes whose product with `by` needs more than
// 32 bits: in double the product is exact (at most 53 bits) and scale is a
// power of two, so truncating it is the integer division.
inline __m128i MulDivTrunc(__m128i v, __m128d byLow, __m128d byHigh, __m128d scale) {
    const __m128i lo = _mm_cvttpd_epi32(_mm_mul_pd(_mm_mul_pd(LowPd(v), byLow), scale));
    const __m128i hi = _mm_cvttpd_epi32(_mm_mul_pd(_mm_mul_pd(HighPd(v), byHigh), scale));
    return _mm_unpacklo_epi64(lo, hi);
}

// trunc((a + b) · scale) for int32 lanes whose sum may need 33 bits.
inline __m128i SumDivTrunc(__m128i a, __m128i b, __m128d scale) {
    const __m128i lo = _mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(LowPd(a), LowPd(b)), scale));
    const __m128i hi = _mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(HighPd(a), HighPd(b)), scale));
    return _mm_unpacklo_epi64(lo, hi);
}

inline __m128i Abs32(__m128i v) {
    const __m128i sign = _mm_srai_epi32(v, 31);
    return _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
}

inline __m128i Half32(__m128i v) {       // v div 2, toward zero
    return _mm_srai_epi32(_mm_add_epi32(v, _mm_srli_epi32(v, 31)), 1);
}

// SurfaceIndexOf for rows r..r+3, exact for every int32 attribute: the products
// and sums that need more than 32 bits are formed in double, where they are exact.
void IndexFourRows(const FrameContext& f, const RowArrays& a, int32_t r) {
    // Each pair's texel in the low half of a 64-bit lane, its slopes in the high half.
    const auto pair = [&f](int32_t t) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(f.Detail + t)); };
    const __m128i pairs01 = _mm_unpacklo_epi64(pair(a.Texel[r]), pair(a.Texel[r + 1]));
    const __m128i pairs23 = _mm_unpacklo_epi64(pair(a.Texel[r + 2]), pair(a.Texel[r + 3]));
    const __m128i texel = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(pairs01), _mm_castsi128_ps(pairs23), 0x88));
    const __m128i slope = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(pairs01), _mm_castsi128_ps(pairs23), 0xDD));
    static_assert(sizeof(DetailTexel) == 4 && offsetof(DetailTexel, Amplitude) == 2);
    static_assert(sizeof(DetailSlope) == 4 && offsetof(DetailSlope, AmpY) == 3);
    const __m128i base = _mm_srai_epi32(_mm_slli_epi32(texel, 16), 16);
    const __m128i amp = _mm_srai_epi32(texel, 16);
    const __m128i bx = _mm_srai_epi32(_mm_slli_epi32(slope, 24), 24);
    const __m128i by = _mm_srai_epi32(_mm_slli_epi32(slope, 16), 24);
    const __m128i ax = _mm_srai_epi32(_mm_slli_epi32(slope, 8), 24);
    const __m128i ay = _mm_srai_epi32(slope, 24);

    const __m128i bump = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.Bump + r));
    const __m128d bumpLow = LowPd(bump), bumpHigh = HighPd(bump);
    const __m128i b = _mm_add_epi32(base, MulDivTrunc(amp, bumpLow, bumpHigh, _mm_set1_pd(1.0 / 1048576.0)));

    const __m128d by256 = _mm_set1_pd(1.0 / 256.0), by4096 = _mm_set1_pd(1.0 / 4096.0);
    const __m128i sx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.SlopeX + r));
    const __m128i sy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.SlopeY + r));
    const __m128i nx = SumDivTrunc(_mm_add_epi32(_mm_slli_epi32(bx, 12), Half32(sx)),
                                   MulDivTrunc(ax, bumpLow, bumpHigh, by256), by4096);
    const __m128i ny = SumDivTrunc(_mm_add_epi32(_mm_slli_epi32(by, 12), Half32(sy)),
                                   MulDivTrunc(ay, bumpLow, bumpHigh, by256), by4096);

    const __m128i color = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.Color + r));
    const __m128d k256 = _mm_set1_pd(256.0);
    const __m128i absB = Abs32(b);
    const __m128i qlo = _mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(LowPd(absB), k256), LowPd(color)), by256));
    const __m128i qhi = _mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(HighPd(absB), k256), HighPd(color)), by256));
    const __m128i q = _mm_unpacklo_epi64(qlo, qhi);
    const __m128i steep = _mm_add_epi32(Abs32(nx), Abs32(ny));
    const __m128i ci = _mm_add_epi32(_mm_and_si128(q, _mm_set1_epi32(0x3FF00)), steep);
    const __m128i last = _mm_set1_epi32(kColorMapEntries - 1);
    const __m128i past = _mm_cmpgt_epi32(ci, last);
    const __m128i ciLimited = _mm_or_si128(_mm_andnot_si128(past, ci), _mm_and_si128(past, last));
    const __m128i byte = _mm_set1_epi32(255);
    const __m128i light = _mm_add_epi32(_mm_slli_epi32(_mm_and_si128(ny, byte), 8), _mm_and_si128(nx, byte));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a.Light + r), light);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a.ColorIndex + r), ciLimited);
}

// Fog factors of one density, lanes red, green, blue and an empty fourth.
struct alignas(16) FogBlend {
    float Keep[4];           // the kept share of the surface
    int32_t Add[4];          // the fog added, at most 65535
};

FogBlend BlendFor(const FrameContext& f, int32_t density) {
    FogBlend b{};
    const float keep = static_cast<float>((255.0 - density) / 255.0);
    for (int n = 0; n < 3; ++n) {
        b.Keep[n] = keep;
        b.Add[n] = static_cast<int32_t>(fogterm(density, f.FogColor[n]));
    }
    return b;
}

// Blends of the densities 0..254, kept while the fog colour stays the same.
class FogBlendTable {
public:
    const FogBlend* For(const FrameContext& f) {
        if (!valid_ || f.FogColor[0] != color_[0] || f.FogColor[1] != color_[1] || f.FogColor[2] != color_[2]) {
            for (int32_t d = 0; d < 255; ++d) blends_[d] = BlendFor(f, d);
            for (int n = 0; n < 3; ++n) color_[n] = f.FogColor[n];
            valid_ = true;
        }
        return blends_;
    }

private:
    FogBlend blends_[255];
    int32_t color_[3] = {};
    bool valid_ = false;
};

// 0x00RRGGBB to 0x00BBGGRR and back: the channels in lane order red, green, blue.
inline uint32_t SwapChannels(uint32_t c) { return __builtin_bswap32(c) >> 8; }

// Three float32 lanes of an RGBf, the fourth 0, without reading past the entry.
inline __m128 LoadRGB(const RGBf& c) {
    static_assert(sizeof(RGBf) == 12);
    const __m128 rg = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&c.R)));
    return _mm_movelh_ps(rg, _mm_load_ss(&c.B));
}

// One shaded pixel: for each channel round(float32(float32(channel · keep) · light))
// plus the fog, limited to 0..255. channel · keep is exact in double, so one
// float multiply rounds it the same way; the light sum and its product are
// formed in double as the plain path forms them, and rounded once to float.
inline uint32_t ShadeRow(const FrameContext& f, int32_t light, int32_t colorIndex, const FogBlend& blend) {
    const uint32_t c = SwapChannels(f.ColorMap[colorIndex] & 0xFFFFFF);
    const __m128i zero = _mm_setzero_si128();
    const __m128i channels = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(c)), zero), zero);
    const __m128 kept = _mm_mul_ps(_mm_cvtepi32_ps(channels), _mm_load_ps(blend.Keep));

    const __m128 sun = LoadRGB(f.SunLight[light]);
    const __m128 sky = LoadRGB(f.SkyLight[light]);
    const __m128d lightLow = _mm_add_pd(_mm_cvtps_pd(sun), _mm_cvtps_pd(sky));
    const __m128d lightHigh = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(sun, sun)), _mm_cvtps_pd(_mm_movehl_ps(sky, sky)));
    const __m128 low = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(kept), lightLow));
    const __m128 high = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(kept, kept)), lightHigh));
    __m128 lit = _mm_movelh_ps(low, high);
    // Not a number counts as 0; beyond ±2^20 every channel ends at 0 or 255 anyway.
    lit = _mm_and_ps(lit, _mm_cmpord_ps(lit, lit));
    lit = _mm_min_ps(_mm_max_ps(lit, _mm_set1_ps(-1048576.0f)), _mm_set1_ps(1048576.0f));
    const __m128i value = _mm_add_epi32(_mm_cvtps_epi32(lit), _mm_load_si128(reinterpret_cast<const __m128i*>(blend.Add)));
    const __m128i words = _mm_packs_epi32(value, value);
    return SwapChannels(static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words))));
}

// fillsky for the batched path: round(sky factor · (255 − density)) in double,
// as fillsky forms it, plus the fog, limited to 0..255; lanes red, green, blue.
void FillSkyRows(const FrameContext& f, ColumnFog& fog, int32_t, uint32_t* column, int32_t r0) {
    int32_t density = fog.Density;
    int32_t addDensity = 0;
    bool haveAdd = false;                  // add holds the fog of addDensity
    __m128i add = _mm_setzero_si128();
    const __m128d limit = _mm_set1_pd(1048576.0);
    const SkyRowCache cache = f.SkyCache;
    for (int32_t r = r0; r < f.Height; ++r) {
        density = WrapAdd(density, f.LightBuffer[r]);
        if (density >= 255) {
            column[r] = f.FogColorPacked;
            continue;
        }
        const bool cached = cache.Density != nullptr && density >= 0;
        if (cached && cache.Density[r] == density) {
            column[r] = cache.Pixel[r];
            continue;
        }
        if (!haveAdd || density != addDensity) {
            addDensity = density;
            haveAdd = true;
            add = _mm_set_epi32(0, static_cast<int32_t>(fogterm(density, f.FogColor[2])),
                                static_cast<int32_t>(fogterm(density, f.FogColor[1])),
                                static_cast<int32_t>(fogterm(density, f.FogColor[0])));
        }
        const __m128 sky = LoadRGB(f.Sky[r]);
        const __m128d keep = _mm_set1_pd(255.0 - density);
        __m128d low = _mm_mul_pd(_mm_cvtps_pd(sky), keep);
        __m128d high = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(sky, sky)), keep);
        // Not a number counts as 0; beyond ±2^20 every channel ends at 0 or 255 anyway.
        low = _mm_min_pd(_mm_max_pd(_mm_and_pd(low, _mm_cmpord_pd(low, low)), _mm_sub_pd(_mm_setzero_pd(), limit)), limit);
        high = _mm_min_pd(_mm_max_pd(_mm_and_pd(high, _mm_cmpord_pd(high, high)), _mm_sub_pd(_mm_setzero_pd(), limit)), limit);
        const __m128i value = _mm_add_epi32(_mm_unpacklo_epi64(_mm_cvtpd_epi32(low), _mm_cvtpd_epi32(high)), add);
        const __m128i words = _mm_packs_epi32(value, value);
        column[r] = SwapChannels(static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words))));
        if (cached) {
            cache.Density[r] = density;
            cache.Pixel[r] = column[r];
        }
    }
    fog.Density = density;
}

#else

struct FogBlend {
    int32_t Density;
};

class FogBlendTable {
public:
    const FogBlend* For(const FrameContext&) {
        for (int32_t d = 0; d < 255; ++d) blends_[d].Density = d;
        return blends_;
    }

private:
    FogBlend blends_[255];
};

FogBlend BlendFor(const FrameContext&, int32_t density) { return FogBlend{density}; }

void FillSkyRows(const FrameContext& f, ColumnFog& fog, int32_t x, uint32_t*, int32_t r0) {
    fillsky(f, fog, x, r0 * 256);
}

void IndexFourRows(const FrameContext& f, const RowArrays& a, int32_t r) {
    for (int32_t k = r; k < r + 4; ++k) {
        const SpanAttributes s{0, 0, a.SlopeX[k], a.SlopeY[k], a.Bump[k], a.Color[k]};
        const SurfaceIndex i = SurfaceIndexOf(f, s, static_cast<uint32_t>(a.Texel[k]));
        a.Light[k] = i.Light;
        a.ColorIndex[k] = i.Color;
    }
}

inline uint32_t ShadeRow(const FrameContext& f, int32_t light, int32_t colorIndex, const FogBlend& blend) {
    const uint32_t c = f.ColorMap[colorIndex];
    const double keep = F32((255.0 - blend.Density) / 255.0);
    uint32_t pixel = 0;
    for (int n = 0; n < 3; ++n) {
        const int64_t lit = RoundToInt32(F32(F32(ChannelOf(c, n) * keep) * LightOf(f, light, n)));
        pixel = (pixel << 8) | static_cast<uint32_t>(ClampChannel(lit + fogterm(blend.Density, f.FogColor[n])));
    }
    return pixel;
}

#endif

// Starts the reads of the light and colour-map entries of rows from..to-1,
// which the shading pass needs after the index pass.
[[gnu::always_inline]] inline void PrefetchShadingEntries(const FrameContext& f, const RowArrays& a, int32_t from, int32_t to) {
    for (int32_t k = from; k < to; ++k) {
        __builtin_prefetch(f.SunLight + a.Light[k]);
        __builtin_prefetch(f.SkyLight + a.Light[k]);
        __builtin_prefetch(f.ColorMap + a.ColorIndex[k]);
    }
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define QN_SHADE_AVX2 1

//----------------------------------------------------------------------------------
// AVX2 forms of the two shading passes: eight rows at a time for the surface
// indices, a whole pixel's three channels in one register for the light. The
// same operations as above, so the same bytes.
//----------------------------------------------------------------------------------

#define QN_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

QN_AVX2_INLINE __m256i Load8(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
QN_AVX2_INLINE __m256d Low4(__m256i v) { return _mm256_cvtepi32_pd(_mm256_castsi256_si128(v)); }
QN_AVX2_INLINE __m256d High4(__m256i v) { return _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)); }

QN_AVX2_INLINE __m256d LowPd4(__m256 v) { return _mm256_cvtps_pd(_mm256_castps256_ps128(v)); }
QN_AVX2_INLINE __m256d HighPd4(__m256 v) { return _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)); }

QN_AVX2_INLINE __m256i MulDivTrunc8(__m256i v, __m256d byLow, __m256d byHigh, __m256d scale) {
    const __m128i lo = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_mul_pd(Low4(v), byLow), scale));
    const __m128i hi = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_mul_pd(High4(v), byHigh), scale));
    return _mm256_set_m128i(hi, lo);
}

QN_AVX2_INLINE __m256i SumDivTrunc8(__m256i a, __m256i b, __m256d scale) {
    const __m128i lo = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_add_pd(Low4(a), Low4(b)), scale));
    const __m128i hi = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_add_pd(High4(a), High4(b)), scale));
    return _mm256_set_m128i(hi, lo);
}

QN_AVX2_INLINE __m256i Half8(__m256i v) {   // v div 2, toward zero
    return _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_srli_epi32(v, 31)), 1);
}

// IndexFourRows for rows r..r+7.
QN_AVX2_INLINE void IndexEightRows(const FrameContext& f, const RowArrays& a, int32_t r) {
    // A pair is two 32-bit words: the texel, then its slopes. Eight plain
    // loads, which on the processors measured beat a hardware gather; the
    // pairs of rows 0, 1, 4, 5 and of rows 2, 3, 6, 7 go together so that
    // one shuffle sorts the words into rows 0..7.
    const auto pair = [&f, &a](int32_t k) {
        long long p;
        std::memcpy(&p, f.Detail + a.Texel[k], sizeof p);
        return p;
    };
    const __m256 even = _mm256_castsi256_ps(_mm256_setr_epi64x(pair(r), pair(r + 1), pair(r + 4), pair(r + 5)));
    const __m256 odd = _mm256_castsi256_ps(_mm256_setr_epi64x(pair(r + 2), pair(r + 3), pair(r + 6), pair(r + 7)));
    const __m256i texel = _mm256_castps_si256(_mm256_shuffle_ps(even, odd, 0x88));
    const __m256i slope = _mm256_castps_si256(_mm256_shuffle_ps(even, odd, 0xDD));
    const __m256i base = _mm256_srai_epi32(_mm256_slli_epi32(texel, 16), 16);
    const __m256i amp = _mm256_srai_epi32(texel, 16);
    const __m256i bx = _mm256_srai_epi32(_mm256_slli_epi32(slope, 24), 24);
    const __m256i by = _mm256_srai_epi32(_mm256_slli_epi32(slope, 16), 24);
    const __m256i ax = _mm256_srai_epi32(_mm256_slli_epi32(slope, 8), 24);
    const __m256i ay = _mm256_srai_epi32(slope, 24);

    const __m256i bump = Load8(a.Bump + r);
    const __m256d bumpLow = Low4(bump), bumpHigh = High4(bump);
    const __m256i b = _mm256_add_epi32(base, MulDivTrunc8(amp, bumpLow, bumpHigh, _mm256_set1_pd(1.0 / 1048576.0)));

    const __m256d by256 = _mm256_set1_pd(1.0 / 256.0), by4096 = _mm256_set1_pd(1.0 / 4096.0);
    const __m256i nx = SumDivTrunc8(_mm256_add_epi32(_mm256_slli_epi32(bx, 12), Half8(Load8(a.SlopeX + r))),
                                    MulDivTrunc8(ax, bumpLow, bumpHigh, by256), by4096);
    const __m256i ny = SumDivTrunc8(_mm256_add_epi32(_mm256_slli_epi32(by, 12), Half8(Load8(a.SlopeY + r))),
                                    MulDivTrunc8(ay, bumpLow, bumpHigh, by256), by4096);

    const __m256i color = Load8(a.Color + r);
    const __m256d k256 = _mm256_set1_pd(256.0);
    const __m256i absB = _mm256_abs_epi32(b);
    const __m128i qlo = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(Low4(absB), k256), Low4(color)), by256));
    const __m128i qhi = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(High4(absB), k256), High4(color)), by256));
    const __m256i q = _mm256_set_m128i(qhi, qlo);
    const __m256i steep = _mm256_add_epi32(_mm256_abs_epi32(nx), _mm256_abs_epi32(ny));
    const __m256i ci = _mm256_add_epi32(_mm256_and_si256(q, _mm256_set1_epi32(0x3FF00)), steep);
    const __m256i last = _mm256_set1_epi32(kColorMapEntries - 1);
    const __m256i past = _mm256_cmpgt_epi32(ci, last);
    const __m256i byte = _mm256_set1_epi32(255);
    const __m256i light = _mm256_add_epi32(_mm256_slli_epi32(_mm256_and_si256(ny, byte), 8), _mm256_and_si256(nx, byte));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(a.Light + r), light);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(a.ColorIndex + r), _mm256_blendv_epi8(ci, last, past));
}

// ShadeRow with the light's double lanes in one register, the summed light
// read as one entry, in the lane order of a 0x00RRGGBB word's bytes (blue,
// green, red), so that the colour goes in and the pixel comes out without
// reordering its bytes. The top byte's lane is kept at 0: the blend keeps none of it.
QN_AVX2_INLINE uint32_t ShadeRow4(const FrameContext& f, int32_t light, int32_t colorIndex, const FogBlend& blend) {
    const __m128i channels = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(f.ColorMap[colorIndex])));
    const __m128 kept = _mm_mul_ps(_mm_cvtepi32_ps(channels), _mm_load_ps(blend.Keep));
    const __m256d sum = _mm256_load_pd(f.LightSums[light].Channel);
    __m128 lit = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(kept), sum));
    // Not a number counts as 0; beyond ±2^20 every channel ends at 0 or 255 anyway.
    lit = _mm_and_ps(lit, _mm_cmpord_ps(lit, lit));
    lit = _mm_min_ps(_mm_max_ps(lit, _mm_set1_ps(-1048576.0f)), _mm_set1_ps(1048576.0f));
    const __m128i add = _mm_shuffle_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(blend.Add)), 0xC6);
    const __m128i value = _mm_add_epi32(_mm_cvtps_epi32(lit), add);
    const __m128i words = _mm_packs_epi32(value, value);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

// The index and shading passes of shadecolumn over rows 0..n-1, whose arrays
// hold valid entries up to the next multiple of eight.
__attribute__((target("avx2"))) void ShadeRowsAvx2(const FrameContext& f, const RowArrays& a, int32_t n,
                                                   uint32_t* column, const FogBlend* blends) {
    for (int32_t r = 0; r < n; r += 8) {
        IndexEightRows(f, a, r);
        for (int32_t k = r; k < r + 8; ++k) {     // the reads the shading pass needs
            __builtin_prefetch(f.LightSums + a.Light[k]);
            __builtin_prefetch(f.ColorMap + a.ColorIndex[k]);
        }
    }
    for (int32_t r = 0; r < n; ++r) {
        const int32_t density = a.Density[r];
        if (static_cast<uint32_t>(density) < 255) column[r] = ShadeRow4(f, a.Light[r], a.ColorIndex[r], blends[density]);
        else if (density >= 255) column[r] = f.FogColorPacked;
        else column[r] = ShadeRow4(f, a.Light[r], a.ColorIndex[r], BlendFor(f, density));
    }
}

// Four doubles rounded to integers, halves to even; not a number counts as 0,
// and beyond ±2^20 (where every channel ends at 0 or 255 anyway) the value is limited.
QN_AVX2_INLINE __m128i RoundLimited(__m256d v) {
    v = _mm256_and_pd(v, _mm256_cmp_pd(v, v, _CMP_ORD_Q));
    return _mm256_cvtpd_epi32(_mm256_min_pd(_mm256_max_pd(v, _mm256_set1_pd(-1048576.0)), _mm256_set1_pd(1048576.0)));
}

// Sky rows r..r+count-1 (count 1..8) as fillsky paints them, from the density
// below row r; returns the density at the last of them. The sky factors are
// read eight rows at a time and sorted into channels; a tail reads only its rows.
QN_AVX2_INLINE int32_t SkyEightRows(const FrameContext& f, int32_t density, uint32_t* column, int32_t r, int32_t count) {
    const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(count), index);

    // Running density: the LightBuffer changes summed lane by lane (wrapping, as WrapAdd).
    __m256i d = _mm256_maskload_epi32(f.LightBuffer + r, lanes);
    d = _mm256_add_epi32(d, _mm256_slli_si256(d, 4));
    d = _mm256_add_epi32(d, _mm256_slli_si256(d, 8));
    d = _mm256_add_epi32(d, _mm256_shuffle_epi32(_mm256_permute2x128_si256(d, d, 0x08), 0xFF));   // low half's total into the high half
    d = _mm256_add_epi32(d, _mm256_set1_epi32(density));

    // Rows r..r+7 are 24 floats: red, green, blue of each row in turn.
    const float* sky = &f.Sky[r].R;
    static_assert(sizeof(RGBf) == 12);
    const __m256i floats = _mm256_set1_epi32(3 * count);
    const __m256 v0 = _mm256_maskload_ps(sky, _mm256_cmpgt_epi32(floats, index));
    const __m256 v1 = _mm256_maskload_ps(sky + 8, _mm256_cmpgt_epi32(floats, _mm256_add_epi32(index, _mm256_set1_epi32(8))));
    const __m256 v2 = _mm256_maskload_ps(sky + 16, _mm256_cmpgt_epi32(floats, _mm256_add_epi32(index, _mm256_set1_epi32(16))));
    // Each channel's eight floats lie in distinct lanes of v0, v1 and v2: two
    // blends gather them into one register, a permutation puts them in row order.
    const __m256 red = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(v0, v1, 0x92), v2, 0x24),
                                                _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5));
    const __m256 green = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(v0, v1, 0x24), v2, 0x49),
                                                  _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6));
    const __m256 blue = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(v0, v1, 0x49), v2, 0x92),
                                                 _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7));

    const __m256d k255 = _mm256_set1_pd(255.0);
    const __m256d keepLow = _mm256_sub_pd(k255, Low4(d)), keepHigh = _mm256_sub_pd(k255, High4(d));
    const __m256 channels[3] = {red, green, blue};
    __m256i pixel = _mm256_setzero_si256();
    for (int n = 0; n < 3; ++n) {
        const __m128i low = RoundLimited(_mm256_mul_pd(LowPd4(channels[n]), keepLow));
        const __m128i high = RoundLimited(_mm256_mul_pd(HighPd4(channels[n]), keepHigh));
        const __m256i fog = _mm256_srli_epi32(_mm256_mullo_epi32(d, _mm256_set1_epi32(f.FogColor[n])), 16);
        const __m256i value = _mm256_add_epi32(_mm256_set_m128i(high, low), fog);
        const __m256i byte = _mm256_min_epi32(_mm256_max_epi32(value, _mm256_setzero_si256()), _mm256_set1_epi32(255));
        pixel = _mm256_or_si256(_mm256_slli_epi32(pixel, 8), byte);
    }
    const __m256i full = _mm256_cmpgt_epi32(d, _mm256_set1_epi32(254));
    pixel = _mm256_blendv_epi8(pixel, _mm256_set1_epi32(static_cast<int32_t>(f.FogColorPacked)), full);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(column + r), lanes, pixel);
    return _mm256_extract_epi32(_mm256_permutevar8x32_epi32(d, _mm256_set1_epi32(count - 1)), 0);
}

// FillSkyRows eight rows at a time.
__attribute__((target("avx2"))) void FillSkyRowsAvx2(const FrameContext& f, ColumnFog& fog, uint32_t* column, int32_t r0) {
    int32_t density = fog.Density;
    for (int32_t r = r0; r < f.Height; r += 8) density = SkyEightRows(f, density, column, r, std::min(f.Height - r, 8));
    fog.Density = density;
}

#undef QN_AVX2_INLINE

#endif

FogBlendTable& Blends() {
    static FogBlendTable table;
    return table;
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
    const RowArrays q = ArraysOf(f, rows);
    const SpanAttributes step = plan.Step;
    const int32_t r1 = plan.R1;
#if defined(__SSE2__)
    // Four rows a step, lanes r..r+3. The last group may run up to three rows
    // past the span into the arrays' spare rows, or into rows the next span
    // (which starts where this one ends) writes over.
    const __m128i odd = _mm_set_epi32(-1, 0, -1, 0), high = _mm_set_epi32(-1, -1, 0, 0);
    auto lanes = [&](int32_t start, int32_t by) {   // start + {0, 1, 2, 3} · by
        const __m128i b = _mm_set1_epi32(by);
        return _mm_add_epi32(_mm_set1_epi32(start),
                             _mm_add_epi32(_mm_and_si128(b, odd), _mm_and_si128(_mm_add_epi32(b, b), high)));
    };
    auto times4 = [](int32_t by) { return _mm_slli_epi32(_mm_set1_epi32(by), 2); };
    __m128i u = lanes(plan.Start.TexU, step.TexU), v = lanes(plan.Start.TexV, step.TexV);
    __m128i sx = lanes(plan.Start.SlopeX, step.SlopeX), sy = lanes(plan.Start.SlopeY, step.SlopeY);
    __m128i bump = lanes(plan.Start.Bump, step.Bump), color = lanes(plan.Start.Color, step.Color);
    const __m128i du = times4(step.TexU), dv = times4(step.TexV), dsx = times4(step.SlopeX), dsy = times4(step.SlopeY);
    const __m128i dbump = times4(step.Bump), dcolor = times4(step.Color);
    const __m128i mask = _mm_set1_epi32(1023);
    for (int32_t r = plan.R0; r < r1; r += 4) {
        const __m128i t = _mm_add_epi32(_mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(v, 16), mask), 10),
                                        _mm_and_si128(_mm_srli_epi32(u, 16), mask));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q.Texel + r), t);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q.SlopeX + r), sx);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q.SlopeY + r), sy);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q.Bump + r), bump);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q.Color + r), color);
        // The texels are fetched now; the column is shaded when its ray is done.
        const int32_t t0 = _mm_cvtsi128_si32(t), t1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(t, 0x55));
        const int32_t t2 = _mm_cvtsi128_si32(_mm_shuffle_epi32(t, 0xAA)), t3 = _mm_cvtsi128_si32(_mm_shuffle_epi32(t, 0xFF));
        __builtin_prefetch(f.Detail + t0);
        __builtin_prefetch(f.Detail + t1);
        __builtin_prefetch(f.Detail + t2);
        __builtin_prefetch(f.Detail + t3);
        u = _mm_add_epi32(u, du);            // 32-bit wrapping steps, as Advance takes them
        v = _mm_add_epi32(v, dv);
        sx = _mm_add_epi32(sx, dsx);
        sy = _mm_add_epi32(sy, dsy);
        bump = _mm_add_epi32(bump, dbump);
        color = _mm_add_epi32(color, dcolor);
    }
#else
    uint32_t u = static_cast<uint32_t>(plan.Start.TexU), v = static_cast<uint32_t>(plan.Start.TexV);
    uint32_t sx = static_cast<uint32_t>(plan.Start.SlopeX), sy = static_cast<uint32_t>(plan.Start.SlopeY);
    uint32_t bump = static_cast<uint32_t>(plan.Start.Bump), color = static_cast<uint32_t>(plan.Start.Color);
    for (int32_t r = plan.R0; r < r1; ++r) {
        const uint32_t t = ((v >> 16) & 1023) * 1024 + ((u >> 16) & 1023);
        __builtin_prefetch(f.Detail + t);
        q.Texel[r] = static_cast<int32_t>(t);
        q.SlopeX[r] = static_cast<int32_t>(sx);
        q.SlopeY[r] = static_cast<int32_t>(sy);
        q.Bump[r] = static_cast<int32_t>(bump);
        q.Color[r] = static_cast<int32_t>(color);
        u += static_cast<uint32_t>(step.TexU);      // 32-bit wrapping steps, as Advance takes them
        v += static_cast<uint32_t>(step.TexV);
        sx += static_cast<uint32_t>(step.SlopeX);
        sy += static_cast<uint32_t>(step.SlopeY);
        bump += static_cast<uint32_t>(step.Bump);
        color += static_cast<uint32_t>(step.Color);
    }
#endif
    rows.Filled = std::max(rows.Filled, plan.R1);
}

void shadecolumn(const FrameContext& f, ColumnFog& fog, ColumnRows& rows, int32_t x, bool skyAbove) {
    if (x < 0 || x >= f.Width) return;
    const int32_t n = std::clamp(rows.Filled, 0, f.Height);
    const RowArrays a = ArraysOf(f, rows);

    // The rows up to the next group of four (eight with AVX2, which the
    // arrays' spare rows allow) read valid table entries too.
    const bool avx2 = useavx2();
    const int32_t groups = avx2 ? (n + 7) & ~7 : (n + 3) & ~3;
    for (int32_t r = n; r < groups; ++r) a.Texel[r] = a.SlopeX[r] = a.SlopeY[r] = a.Bump[r] = a.Color[r] = 0;

    int32_t d = fog.Density;
    for (int32_t r = 0; r < n; ++r) {
        d = WrapAdd(d, f.LightBuffer[r]);
        a.Density[r] = d;
    }
    fog.Density = d;
    uint32_t* column = ColumnOf(f, x);
    const FogBlend* blends = Blends().For(f);
#if defined(QN_SHADE_AVX2)
    if (avx2) {
        ShadeRowsAvx2(f, a, n, column, blends);
        if (skyAbove) FillSkyRowsAvx2(f, fog, column, n);
        return;
    }
#endif
    // This pass starts the reads the next one needs.
    for (int32_t r = 0; r < groups; r += 4) {
        IndexFourRows(f, a, r);
        PrefetchShadingEntries(f, a, r, r + 4);
    }
    for (int32_t r = 0; r < n; ++r) {
        const int32_t density = a.Density[r];
        if (static_cast<uint32_t>(density) < 255) column[r] = ShadeRow(f, a.Light[r], a.ColorIndex[r], blends[density]);
        else if (density >= 255) column[r] = f.FogColorPacked;
        else column[r] = ShadeRow(f, a.Light[r], a.ColorIndex[r], BlendFor(f, density));
    }
    if (skyAbove) FillSkyRows(f, fog, x, column, n);
}

} // namespace qn
