// The batched column path: a column's spans are queued row by row (QueueSpan)
// and the whole column is shaded at once (ShadeColumn), so that the reads of
// many rows from four tables too large for the cache overlap, one pass per
// stage, and four rows are worked on together. It paints the bytes fillspan
// and fillsky paint (tested); span.cpp is the reference to read first. Where
// the processor has AVX2 the two shading passes take their forms in column_avx2.cpp.
#include "engine/column_batch.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/column_avx2.h"
#include "engine/cpu.h"
#include "engine/fixed.h"
#include "engine/projection.h"
#include "engine/simd.h"
#include "engine/span.h"

namespace qn {

namespace {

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

    const __m128d by256 = _mm_set1_pd(1.0 / 256.0), byUnit = _mm_set1_pd(1.0 / kFracUnit);
    const __m128i sx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.SlopeX + r));
    const __m128i sy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.SlopeY + r));
    const __m128i nx = SumDivTrunc(_mm_add_epi32(_mm_slli_epi32(bx, kFracBits), Half32(sx)),
                                   MulDivTrunc(ax, bumpLow, bumpHigh, by256), byUnit);
    const __m128i ny = SumDivTrunc(_mm_add_epi32(_mm_slli_epi32(by, kFracBits), Half32(sy)),
                                   MulDivTrunc(ay, bumpLow, bumpHigh, by256), byUnit);

    const __m128i color = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.Color + r));
    const __m128d k256 = _mm_set1_pd(256.0);
    const __m128i absB = Abs32(b);
    const __m128i qlo = CvttPdEpi32(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(LowPd(absB), k256), LowPd(color)), by256));
    const __m128i qhi = CvttPdEpi32(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(HighPd(absB), k256), HighPd(color)), by256));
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
inline uint32_t ShadeRow(const FrameContext& f, int32_t light, uint32_t color, const FogBlend& blend) {
    const uint32_t c = SwapChannels(color & 0xFFFFFF);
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
    const __m128i value = _mm_add_epi32(CvtPsEpi32(lit), _mm_load_si128(reinterpret_cast<const __m128i*>(blend.Add)));
    const __m128i words = _mm_packs_epi32(value, value);
    return SwapChannels(static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words))));
}

// fillsky for the batched path: round(sky factor · (255 − density)) in double,
// as fillsky forms it, plus the fog, limited to 0..255; lanes red, green, blue.
void FillSkyRows(const FrameContext& f, ColumnFog& fog, uint32_t* column, int32_t r0) {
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
            add = _mm_set_epi32(0, static_cast<int32_t>(FogTerm(density, f.FogColor[2])),
                                static_cast<int32_t>(FogTerm(density, f.FogColor[1])),
                                static_cast<int32_t>(FogTerm(density, f.FogColor[0])));
        }
        const __m128 sky = LoadRGB(f.Sky[r]);
        const __m128d keep = _mm_set1_pd(255.0 - density);
        __m128d low = _mm_mul_pd(_mm_cvtps_pd(sky), keep);
        __m128d high = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(sky, sky)), keep);
        // Not a number counts as 0; beyond ±2^20 every channel ends at 0 or 255 anyway.
        low = _mm_min_pd(_mm_max_pd(_mm_and_pd(low, _mm_cmpord_pd(low, low)), _mm_sub_pd(_mm_setzero_pd(), limit)), limit);
        high = _mm_min_pd(_mm_max_pd(_mm_and_pd(high, _mm_cmpord_pd(high, high)), _mm_sub_pd(_mm_setzero_pd(), limit)), limit);
        const __m128i value = _mm_add_epi32(_mm_unpacklo_epi64(CvtPdEpi32(low), CvtPdEpi32(high)), add);
        const __m128i words = _mm_packs_epi32(value, value);
        column[r] = SwapChannels(static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words))));
        if (cached) {
            cache.Density[r] = density;
            cache.Pixel[r] = column[r];
        }
    }
    fog.Density = density;
}

// Starts the reads of the light and colour-map entries of rows from..to-1,
// which the shading pass needs after the index pass.
[[gnu::always_inline]] inline void PrefetchShadingEntries(const FrameContext& f, const RowArrays& a, int32_t from, int32_t to) {
    for (int32_t k = from; k < to; ++k) {
        __builtin_prefetch(f.SunLight + a.Light[k]);
        __builtin_prefetch(f.SkyLight + a.Light[k]);
        if (f.GroundColors == nullptr) __builtin_prefetch(f.ColorMap + a.ColorIndex[k]);
    }
}

// The colour of rows r0..r1-1 of a span with a colour per cell, stepped as Advance steps it.
void QueueGroundColors(const SpanPlan& plan, int32_t* ground) {
    int32_t red = plan.Start.Red, green = plan.Start.Green, blue = plan.Start.Blue;
    for (int32_t r = plan.R0; r < plan.R1; ++r) {
        ground[r] = static_cast<int32_t>(GroundColorOf(red, green, blue));
        red = WrapAdd(red, plan.Step.Red);
        green = WrapAdd(green, plan.Step.Green);
        blue = WrapAdd(blue, plan.Step.Blue);
    }
}

} // namespace

const FogBlend* FogBlends(const FrameContext& f) {
    static FogBlendTable table;
    return table.For(f);
}

void QueueSpan(const FrameContext& f, ColumnRows& rows, int32_t x, int32_t from, int32_t to,
               const SpanAttributes& start, const SpanAttributes& end) {
    SpanPlan plan;
    if (!PlanSpan(f, x, from, to, start, end, plan)) return;
    const RowArrays q = ArraysOf(f, rows);
    const SpanAttributes step = plan.Step;
    const int32_t r1 = plan.R1;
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
    const __m128i mask = _mm_set1_epi32(kMapMask);
    for (int32_t r = plan.R0; r < r1; r += 4) {
        const __m128i t = _mm_add_epi32(_mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(v, kTexelBits), mask), kMapBits),
                                        _mm_and_si128(_mm_srli_epi32(u, kTexelBits), mask));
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
    if (f.GroundColors != nullptr) QueueGroundColors(plan, q.Ground);
    rows.Filled = std::max(rows.Filled, plan.R1);
}

void ShadeColumn(const FrameContext& f, ColumnFog& fog, ColumnRows& rows, int32_t x, bool skyAbove) {
    if (x < 0 || x >= f.Width) return;
    const int32_t n = std::clamp(rows.Filled, 0, f.Height);
    const RowArrays a = ArraysOf(f, rows);

    // The rows up to the next group of four (eight with AVX2, which the
    // arrays' spare rows allow) read valid table entries too.
    const bool avx2 = UseAvx2();
    const int32_t groups = avx2 ? (n + 7) & ~7 : (n + 3) & ~3;
    for (int32_t r = n; r < groups; ++r) a.Texel[r] = a.SlopeX[r] = a.SlopeY[r] = a.Bump[r] = a.Color[r] = a.Ground[r] = 0;

    int32_t d = fog.Density;
    for (int32_t r = 0; r < n; ++r) {
        d = WrapAdd(d, f.LightBuffer[r]);
        a.Density[r] = d;
    }
    fog.Density = d;
    uint32_t* column = ColumnOf(f, x);
    const FogBlend* blends = f.Blends != nullptr ? f.Blends : FogBlends(f);
#if QN_AVX2_FORMS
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
    // A colour per cell takes the queued colours instead of the colour map's.
    const uint32_t* colors = f.GroundColors != nullptr ? reinterpret_cast<const uint32_t*>(a.Ground) : nullptr;
    for (int32_t r = 0; r < n; ++r) {
        const int32_t density = a.Density[r];
        const uint32_t color = colors != nullptr ? colors[r] : f.ColorMap[a.ColorIndex[r]];
        if (static_cast<uint32_t>(density) < 255) column[r] = ShadeRow(f, a.Light[r], color, blends[density]);
        else if (density >= 255) column[r] = f.FogColorPacked;
        else column[r] = ShadeRow(f, a.Light[r], color, BlendFor(f, density));
    }
    if (skyAbove) FillSkyRows(f, fog, column, n);
}

} // namespace qn
