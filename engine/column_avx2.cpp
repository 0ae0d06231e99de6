// AVX2 forms of the batched column's two shading passes: eight rows at a time
// for the surface indices, a whole pixel's three channels in one register for
// the light. The same operations as column_batch.cpp's, so the same bytes.
#include "engine/column_avx2.h"

#include <algorithm>
#include <cstring>

#include "engine/simd.h"

#if QN_AVX2_FORMS
namespace qn {

namespace {

// IndexFourRows of column_batch.cpp for rows r..r+7.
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

    const __m256d by256 = _mm256_set1_pd(1.0 / 256.0), byUnit = _mm256_set1_pd(1.0 / kFracUnit);
    const __m256i nx = SumDivTrunc8(_mm256_add_epi32(_mm256_slli_epi32(bx, kFracBits), Half8(Load8(a.SlopeX + r))),
                                    MulDivTrunc8(ax, bumpLow, bumpHigh, by256), byUnit);
    const __m256i ny = SumDivTrunc8(_mm256_add_epi32(_mm256_slli_epi32(by, kFracBits), Half8(Load8(a.SlopeY + r))),
                                    MulDivTrunc8(ay, bumpLow, bumpHigh, by256), byUnit);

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
QN_AVX2_INLINE uint32_t ShadeRow4(const FrameContext& f, int32_t light, uint32_t color, const FogBlend& blend) {
    const __m128i channels = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(color)));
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

} // namespace

QN_AVX2 void ShadeRowsAvx2(const FrameContext& f, const RowArrays& a, int32_t n, uint32_t* column, const FogBlend* blends) {
    for (int32_t r = 0; r < n; r += 8) {
        IndexEightRows(f, a, r);
        for (int32_t k = r; k < r + 8; ++k) {     // the reads the shading pass needs
            __builtin_prefetch(f.LightSums + a.Light[k]);
            if (f.GroundColors == nullptr) __builtin_prefetch(f.ColorMap + a.ColorIndex[k]);
        }
    }
    // A colour per cell takes the queued colours instead of the colour map's.
    const uint32_t* colors = f.GroundColors != nullptr ? reinterpret_cast<const uint32_t*>(a.Ground) : nullptr;
    for (int32_t r = 0; r < n; ++r) {
        const int32_t density = a.Density[r];
        const uint32_t color = colors != nullptr ? colors[r] : f.ColorMap[a.ColorIndex[r]];
        if (static_cast<uint32_t>(density) < 255) column[r] = ShadeRow4(f, a.Light[r], color, blends[density]);
        else if (density >= 255) column[r] = f.FogColorPacked;
        else column[r] = ShadeRow4(f, a.Light[r], color, BlendFor(f, density));
    }
}

// FillSkyRows of column_batch.cpp eight rows at a time.
QN_AVX2 void FillSkyRowsAvx2(const FrameContext& f, ColumnFog& fog, uint32_t* column, int32_t r0) {
    int32_t density = fog.Density;
    for (int32_t r = r0; r < f.Height; r += 8) density = SkyEightRows(f, density, column, r, std::min(f.Height - r, 8));
    fog.Density = density;
}

} // namespace qn
#endif // QN_AVX2_FORMS
