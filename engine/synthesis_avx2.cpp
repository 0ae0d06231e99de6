// The AVX2 forms of the synthesis's busiest rows: the two finest fractal
// levels, the soft floor, roughness, bumpness and the detail slopes. Each
// writes the bytes of its plain form in synthesis.cpp, which reads first.
#include "engine/synthesis_avx2.h"

#include <cstdint>

#include "engine/simd.h"

#if QN_AVX2_FORMS
namespace qn::synthesis {

namespace {

// The multipliers and increments of 1..8 draws: lane m holds those of m + 1.
struct EightDraws {
    uint32_t Mul[8], Add[8];
    constexpr EightDraws() : Mul{}, Add{} {
        uint32_t mul = 1, add = 0;
        for (int m = 0; m < 8; ++m) {
            mul *= Lcg::kMul1;
            add = add * Lcg::kMul1 + Lcg::kAdd1;
            Mul[m] = mul;
            Add[m] = add;
        }
    }
};
constexpr EightDraws kEightDraws;

QN_AVX2_INLINE __m256i Load16(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// Sign-extended low 16 bits of each 32-bit lane.
QN_AVX2_INLINE __m256i LowHalves(__m256i v) { return _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16); }

// FractalRow for the two finest levels (step 2 and 4, h = step / 2), which
// hold seven eighths of every run's points, a run of 16 cells at a time: point
// x + m * Step in the low half of 32-bit lane m * Step / 2 of the 16 cells from
// x, eight points at step 2 and four at step 4. Only the points' low halves
// are stored; the cells between them, which this pass does not write, go back
// as they were.
//
// The diagonal pass reads its neighbours from the rows h above and below,
// loaded from x - h and x + h. The axis pass takes the ones in its own row from
// the cells already loaded: at step 2 a point's right neighbour is the high
// half of its lane and its left one the high half of the lane before; at step
// 4 both are the low halves of the odd lanes beside it. The lane before lane 0
// comes from the cells before, kept, as loading the row again from x - h would
// read the last stored cells before the store has been written through.
template <bool Diagonal, int32_t Step>
QN_AVX2 void FractalRowOf(int16_t* f, int32_t y, int32_t x0, int32_t a, Lcg& rng) {
    static_assert(Step == 2 || Step == 4);
    constexpr int32_t kHalf = Step / 2;
    constexpr int kPoints = 16 / Step;     // per run of 16 cells
    const int16_t* up = f + ((y - kHalf) & (kMapSize - 1)) * kMapSize;
    const int16_t* down = f + ((y + kHalf) & (kMapSize - 1)) * kMapSize;
    int16_t* row = f + y * kMapSize;
    const uint32_t n = static_cast<uint32_t>(2 * a + 1);
    uint32_t s = rng.State;
    auto scalar = [&](int32_t x) {
        s = Lcg::kMul1 * s + Lcg::kAdd1;
        row[x] = static_cast<int16_t>(Mean<Diagonal>(up, row, down, x, kHalf, a) + Lcg::Scaled(s, n));
    };

    int32_t x = x0;
    if (x == 0) scalar(x), x += Step;     // its left neighbour wraps round the row
    // The draws of the points' lanes: lane m * Step / 2 takes m + 1 draws from s.
    __m256i mul, add, lanesBefore, before;
    if constexpr (Step == 2) {
        mul = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kEightDraws.Mul));
        add = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kEightDraws.Add));
        lanesBefore = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
        before = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(row[x - 1]) << 16));
    } else {
        const auto m = [](int k) { return static_cast<int32_t>(kEightDraws.Mul[k]); };
        const auto c = [](int k) { return static_cast<int32_t>(kEightDraws.Add[k]); };
        mul = _mm256_setr_epi32(m(0), 0, m(1), 0, m(2), 0, m(3), 0);
        add = _mm256_setr_epi32(c(0), 0, c(1), 0, c(2), 0, c(3), 0);
        lanesBefore = _mm256_setr_epi32(7, 7, 1, 1, 3, 3, 5, 5);
        before = _mm256_set1_epi32(static_cast<uint16_t>(row[x - 2]));
    }
    const __m256i amp = _mm256_set1_epi32(a);
    const __m256i range = _mm256_set1_epi32(static_cast<int32_t>(n));
    const __m256i three = _mm256_set1_epi32(3);
    for (; x + 15 + kHalf < kMapSize; x += 16) {   // the loads from x + h end at x + 15 + h
        const __m256i cells = Load16(row + x);
        __m256i sum;
        if constexpr (Diagonal) {
            sum = _mm256_add_epi32(_mm256_add_epi32(LowHalves(Load16(up + x - kHalf)), LowHalves(Load16(up + x + kHalf))),
                                   _mm256_add_epi32(LowHalves(Load16(down + x - kHalf)), LowHalves(Load16(down + x + kHalf))));
        } else {
            const __m256i beside = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(cells, lanesBefore),
                                                      _mm256_permutevar8x32_epi32(before, lanesBefore), 0x01);
            __m256i left, right;
            if constexpr (Step == 2) {
                right = _mm256_srai_epi32(cells, 16);
                left = _mm256_srai_epi32(beside, 16);
            } else {
                right = LowHalves(_mm256_permutevar8x32_epi32(cells, _mm256_setr_epi32(1, 1, 3, 3, 5, 5, 7, 7)));
                left = LowHalves(beside);
            }
            before = cells;
            sum = _mm256_add_epi32(_mm256_add_epi32(LowHalves(Load16(up + x)), left),
                                   _mm256_add_epi32(right, LowHalves(Load16(down + x))));
        }
        // sum / 4 rounding towards zero, as C++ divides
        const __m256i quarter =
            _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_and_si256(_mm256_srai_epi32(sum, 31), three)), 2);

        // The points' draws from s, and s moved past them without waiting for the vector.
        const __m256i states = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int32_t>(s)), mul), add);
        s = kEightDraws.Mul[kPoints - 1] * s + kEightDraws.Add[kPoints - 1];
        // (state * n) >> 32 per lane: the even lanes' products, and at step 2 the odd lanes' too.
        __m256i noise = _mm256_srli_epi64(_mm256_mul_epu32(states, range), 32);
        if constexpr (Step == 2)
            noise = _mm256_blend_epi32(noise, _mm256_mul_epu32(_mm256_srli_epi64(states, 32), range), 0xAA);

        const __m256i value = _mm256_add_epi32(_mm256_sub_epi32(quarter, amp), noise);
        constexpr int kPointHalves = Step == 2 ? 0x55 : 0x11;   // the 16-bit halves that hold points
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), _mm256_blend_epi16(cells, value, kPointHalves));
    }
    for (; x < kMapSize; x += Step) scalar(x);
    rng.State = s;
}

QN_AVX2_INLINE __m256d RoundF32(__m256d v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }

QN_AVX2_INLINE __m256i Load8x32(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// Roughness of four cells whose heights differ by d from the mean of their diagonal neighbours.
QN_AVX2_INLINE __m128i RoughnessAvx2(__m256i cells, __m256i diagonalSum, bool high) {
    const __m128i h = high ? _mm256_extracti128_si256(cells, 1) : _mm256_castsi256_si128(cells);
    const __m128i sum = high ? _mm256_extracti128_si256(diagonalSum, 1) : _mm256_castsi256_si128(diagonalSum);
    const __m256d d = _mm256_sub_pd(_mm256_cvtepi32_pd(h), _mm256_mul_pd(_mm256_set1_pd(0.25), _mm256_cvtepi32_pd(sum)));
    const __m256d p1 = RoundF32(_mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), d), d));
    const __m256d p2 = RoundF32(_mm256_mul_pd(_mm256_set1_pd(0.015625), _mm256_sqrt_pd(p1)));
    const __m256d p3 = RoundF32(_mm256_mul_pd(_mm256_set1_pd(600.0), p2));
    const __m256d shift = _mm256_set1_pd(6755399441055744.0);  // RoundNear's
    return _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_add_pd(p3, shift), shift));
}


QN_AVX2_INLINE __m256i Load8x16(const int16_t* p) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// trunc(v / by) of eight int32 lanes of magnitude below 2^20: the quotient in
// double is rounded, but never across an integer at that size.
QN_AVX2_INLINE __m256i DivideTrunc(__m256i v, double by) {
    const __m256d divisor = _mm256_set1_pd(by);
    const __m128i lo = _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(v)), divisor));
    const __m128i hi = _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)), divisor));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

QN_AVX2_INLINE __m256i LoadTexels(const DetailTexel* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// SlopeOf in eight int32 lanes: (d * 32) / 128 is d / 4 rounded towards zero.
QN_AVX2_INLINE __m256i SlopeLanes(__m256i ahead, __m256i behind) {
    const __m256i d = _mm256_sub_epi32(ahead, behind);
    return _mm256_srai_epi32(_mm256_add_epi32(d, _mm256_and_si256(_mm256_srai_epi32(d, 31), _mm256_set1_epi32(3))), 2);
}

} // namespace

FractalRowForm FractalRowAvx2(bool diagonal, int32_t step) {
    if (step == 2) return diagonal ? FractalRowOf<true, 2> : FractalRowOf<false, 2>;
    return diagonal ? FractalRowOf<true, 4> : FractalRowOf<false, 4>;
}

// Heights from the fractal's values through the soft floor, eight at a time.
QN_AVX2 void SoftFloorRowAvx2(const int16_t* in, MapCell* out) {
    const __m256d half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1.0), square = _mm256_set1_pd(3200.0 * 3200.0);
    const __m256d shift = _mm256_set1_pd(6755399441055744.0);  // RoundNear's
    alignas(16) int32_t heights[4];
    for (int32_t x = 0; x < kMapSize; x += 4) {
        const __m256d h = _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + x))));
        const __m256d root = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(h, h), square));
        const __m256d v = _mm256_mul_pd(_mm256_mul_pd(half, h), _mm256_add_pd(one, _mm256_div_pd(h, root)));
        _mm_store_si128(reinterpret_cast<__m128i*>(heights),
                        _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_add_pd(RoundF32(v), shift), shift)));
        for (int i = 0; i < 4; ++i) out[x + i].Height = static_cast<int16_t>(heights[i]);
    }
}

// RoughnessRow from padded height rows, eight cells at a time.
QN_AVX2 void RoughnessRowAvx2(const int32_t* up, const int32_t* row, const int32_t* down, int16_t* out) {
    for (int32_t x = 0; x < kMapSize; x += 8) {
        const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(Load8x32(up + x), Load8x32(up + x + 2)),
                                             _mm256_add_epi32(Load8x32(down + x), Load8x32(down + x + 2)));
        const __m256i cells = Load8x32(row + x + 1);
        const __m128i lo = RoughnessAvx2(cells, sum, false);
        const __m128i hi = RoughnessAvx2(cells, sum, true);
        // int16 wrap: the low halves, sign-extended, pack without saturating
        const __m128i packed = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 16), 16), _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), packed);
    }
}

// BumpnessRow eight cells at a time, but for the two at the row's ends.
QN_AVX2 void BumpnessRowAvx2(const int16_t* up, const int16_t* row, const int16_t* down, MapCell* out) {
    constexpr int32_t kLast = kMapSize - 1;
    auto plain = [&](int32_t x) {
        const int32_t left = (x - 1) & kLast;
        const int32_t right = (x + 1) & kLast;
        out[x].Bumpness = Bump(row[x], up[x] + down[x] + row[left] + row[right],
                               up[left] + up[right] + down[left] + down[right]);
    };
    plain(0);
    int32_t x = 1;
    alignas(32) int32_t bumps[8];
    for (; x + 9 <= kMapSize; x += 8) {
        const __m256i axis = _mm256_add_epi32(_mm256_add_epi32(Load8x16(up + x), Load8x16(down + x)),
                                              _mm256_add_epi32(Load8x16(row + x - 1), Load8x16(row + x + 1)));
        const __m256i diagonal = _mm256_add_epi32(_mm256_add_epi32(Load8x16(up + x - 1), Load8x16(up + x + 1)),
                                                  _mm256_add_epi32(Load8x16(down + x - 1), Load8x16(down + x + 1)));
        const __m256i sum = _mm256_add_epi32(Load8x16(row + x), DivideTrunc(axis, 6.0));
        const __m256i half = _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_srli_epi32(sum, 31)), 1);  // sum / 2
        const __m256i b = _mm256_min_epi32(_mm256_add_epi32(half, DivideTrunc(diagonal, 24.0)), _mm256_set1_epi32(255));
        _mm256_store_si256(reinterpret_cast<__m256i*>(bumps), b);
        for (int i = 0; i < 8; ++i) out[x + i].Bumpness = static_cast<uint8_t>(bumps[i]);
    }
    for (; x < kMapSize; ++x) plain(x);
}

// SlopeRow eight texels at a time (a texel's two fields are the halves of a
// 32-bit lane, each slope one byte of one), but for the two at the row's ends.
QN_AVX2 void SlopeRowAvx2(const DetailTexel* south, const DetailTexel* row, const DetailTexel* north, DetailSlope* out) {
    out[0] = SlopesAt(south, row, north, 0);
    const __m256i byte = _mm256_set1_epi32(0xFF);
    int32_t x = 1;
    for (; x + 9 <= kMapSize; x += 8) {
        const __m256i east = LoadTexels(row + x + 1), west = LoadTexels(row + x - 1);
        const __m256i n = LoadTexels(north + x), s = LoadTexels(south + x);
        const __m256i bx = _mm256_and_si256(SlopeLanes(LowHalves(east), LowHalves(west)), byte);
        const __m256i by = _mm256_and_si256(SlopeLanes(LowHalves(n), LowHalves(s)), byte);
        const __m256i ax = _mm256_and_si256(SlopeLanes(_mm256_srai_epi32(east, 16), _mm256_srai_epi32(west, 16)), byte);
        const __m256i ay = SlopeLanes(_mm256_srai_epi32(n, 16), _mm256_srai_epi32(s, 16));
        const __m256i slope = _mm256_or_si256(_mm256_or_si256(bx, _mm256_slli_epi32(by, 8)),
                                              _mm256_or_si256(_mm256_slli_epi32(ax, 16), _mm256_slli_epi32(ay, 24)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), slope);
    }
    for (; x < kMapSize; ++x) out[x] = SlopesAt(south, row, north, x);
}

} // namespace qn::synthesis
#endif // QN_AVX2_FORMS
