// Landscape synthesis: rebuilds every derived table whose stage mark is stale.
// Everything is deterministic: the random generator restarts from the seed on
// every pass and numbers are drawn in a fixed order. A stage's work is shared
// out over the worker pool (its fractal runs, its rows in bands) and the
// busiest loops have AVX2 forms beside the plain ones; the progress lines are
// printed by the calling thread. No worker count and no form changes a byte.
#include <cmath>
#include <cstdint>
#include <iostream>

#include "engine/cpu.h"
#include "engine/fixed.h"
#include "engine/simd.h"
#include "engine/workers.h"
#include "engine/world.h"

namespace qn {

namespace {

using Amplitudes = float[10];  // one per level; level L has step 2^(L+1)

constexpr Amplitudes kHeightAmp = {0.2f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f};
constexpr Amplitudes kColorNoiseAmp = {0.0f, 0.2f, 0.2f, 0.2f, 0.2f, 0.3f, 0.1f, 0.05f, 0.0f, 0.0f};
constexpr Amplitudes kCloudAmp[4] = {
    {0.3f, 0.5f, 0.75f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.3f, 0.5f, 0.6f, 0.5f, 0.1f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.7f, 0.7f, 0.7f, 0.7f, 0.6f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.3f, 0.7f, 0.7f, 0.5f, 0.4f, 0.1f, 0.2f, 0.1f, 0.1f, 0.0f},
};
constexpr Amplitudes kDetailBaseAmp = {0.01f, 0.02f, 0.02f, 0.02f, 0.02f, 0.01f, 0.0f, 0.0f, 0.0f, 0.0f};
constexpr Amplitudes kDetailAmplitudeAmp = {0.4f, 0.45f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f};

// Work fields: a stage's fractal runs go one to a field, so that they can run
// at once; the bumpness stage borrows the first as its roughness grid, since no
// two stages run at once.
constexpr int kFields = 4;
using Field = int16_t[kMapCells];
Field* const Fields = static_cast<Field*>(HugePages(sizeof(Field) * kFields));
int16_t* const Scratch = Fields[0];

inline int32_t At(int32_t x, int32_t y) { return CellIndexInt(x, y); }

// The map's rows in bands of kBandRows, the unit of the row-by-row stages'
// parallel work: each band's cells are written by one task only. The bodies
// capture by reference: g++ 12 at -O2 was seen to drop the float32 rounding
// (F32) of a double that a lambda captured by copy.
constexpr int32_t kBandRows = 16;
constexpr int kBands = kMapSize / kBandRows;

template <typename Body>  // body(first row, end row)
void ForBands(const Body& body) {
    RunParallel(kBands, [&](int band) { body(band * kBandRows, (band + 1) * kBandRows); });
}

// The engine's generator (randomint) held in a register for the fractal's
// loops. Four draws in a row are each one multiply-add away from the current
// state, so they need not wait on one another.
struct Lcg {
    static constexpr uint32_t kMul1 = 134775813u, kAdd1 = 1u;
    static constexpr uint32_t kMul2 = kMul1 * kMul1, kAdd2 = kAdd1 * kMul1 + 1u;
    static constexpr uint32_t kMul3 = kMul2 * kMul1, kAdd3 = kAdd2 * kMul1 + 1u;
    static constexpr uint32_t kMul4 = kMul3 * kMul1, kAdd4 = kAdd3 * kMul1 + 1u;

    uint32_t State;

    static int32_t Scaled(uint32_t state, uint32_t n) {
        return static_cast<int32_t>((static_cast<uint64_t>(state) * n) >> 32);
    }

    // The state n draws after `state`. Each draw is x -> m x + c; n of them
    // compose to x -> m^n x + c (m^(n-1) + ... + 1), built here from the
    // compositions of 1, 2, 4, ... draws by squaring.
    static uint32_t Jump(uint32_t state, uint64_t n) {
        uint32_t mul = 1, add = 0;                  // the draws taken so far
        uint32_t stepMul = kMul1, stepAdd = kAdd1;  // 2^k draws
        for (; n != 0; n >>= 1) {
            if (n & 1) {
                mul *= stepMul;
                add = add * stepMul + stepAdd;
            }
            stepAdd = stepAdd * stepMul + stepAdd;
            stepMul *= stepMul;
        }
        return mul * state + add;
    }
};

// Mean of the four neighbours at distance h of point x of a row (the diagonal
// ones or the axis ones), less a.
template <bool Diagonal>
inline int32_t Mean(const int16_t* up, const int16_t* row, const int16_t* down, int32_t x, int32_t h, int32_t a) {
    const int32_t left = (x - h) & (kMapSize - 1);
    const int32_t right = (x + h) & (kMapSize - 1);
    const int32_t sum = Diagonal ? up[left] + up[right] + down[left] + down[right] : up[x] + row[left] + row[right] + down[x];
    return sum / 4 - a;
}

// One row of one fractal pass: points x0, x0 + step, ... of row y, each the
// mean of four neighbours at distance h (the diagonal ones or the axis ones)
// plus noise in -a..a. No point of a pass reads another point of the same
// pass, so the order of the arithmetic is free; the draws keep their order.
template <bool Diagonal>
void FractalRow(int16_t* f, int32_t y, int32_t x0, int32_t step, int32_t h, int32_t a, Lcg& rng) {
    const int16_t* up = f + ((y - h) & (kMapSize - 1)) * kMapSize;
    const int16_t* down = f + ((y + h) & (kMapSize - 1)) * kMapSize;
    int16_t* row = f + y * kMapSize;
    const uint32_t n = static_cast<uint32_t>(2 * a + 1);
    auto mean = [=](int32_t x) { return Mean<Diagonal>(up, row, down, x, h, a); };
    int32_t x = x0;
    uint32_t s = rng.State;
    for (; x + 3 * step < kMapSize; x += 4 * step) {
        const uint32_t s1 = Lcg::kMul1 * s + Lcg::kAdd1;
        const uint32_t s2 = Lcg::kMul2 * s + Lcg::kAdd2;
        const uint32_t s3 = Lcg::kMul3 * s + Lcg::kAdd3;
        s = Lcg::kMul4 * s + Lcg::kAdd4;
        row[x] = static_cast<int16_t>(mean(x) + Lcg::Scaled(s1, n));
        row[x + step] = static_cast<int16_t>(mean(x + step) + Lcg::Scaled(s2, n));
        row[x + 2 * step] = static_cast<int16_t>(mean(x + 2 * step) + Lcg::Scaled(s3, n));
        row[x + 3 * step] = static_cast<int16_t>(mean(x + 3 * step) + Lcg::Scaled(s, n));
    }
    for (; x < kMapSize; x += step) {
        s = Lcg::kMul1 * s + Lcg::kAdd1;
        row[x] = static_cast<int16_t>(mean(x) + Lcg::Scaled(s, n));
    }
    rng.State = s;
}

#if QN_AVX2_FORMS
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

// FractalRow for the finest level (step 2, h 1), three quarters of every run's
// points, eight at a time. The 16 cells from point x hold point x + 2m in the
// low half of 32-bit lane m and the cell to its right in the high half; the
// cells from x - 1 hold each point's left neighbour in the low halves. The new
// values go into the low halves of the cells from x, whose high halves (cells
// between the points, which this pass does not write) are stored back as they
// were. The axis pass takes its left neighbours in the row from the high halves
// of the lanes before, as loading the row again from x - 1 would read the
// last stored cell before the store has been written through.
template <bool Diagonal>
QN_AVX2 void FractalRowStep2Avx2(int16_t* f, int32_t y, int32_t x0, int32_t a, Lcg& rng) {
    constexpr int32_t kStep = 2;
    const int16_t* up = f + ((y - 1) & (kMapSize - 1)) * kMapSize;
    const int16_t* down = f + ((y + 1) & (kMapSize - 1)) * kMapSize;
    int16_t* row = f + y * kMapSize;
    const uint32_t n = static_cast<uint32_t>(2 * a + 1);
    uint32_t s = rng.State;
    auto scalar = [&](int32_t x) {
        s = Lcg::kMul1 * s + Lcg::kAdd1;
        row[x] = static_cast<int16_t>(Mean<Diagonal>(up, row, down, x, 1, a) + Lcg::Scaled(s, n));
    };

    int32_t x = x0;
    if (x == 0) scalar(x), x += kStep;  // its left neighbour wraps round the row
    const __m256i mul = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kEightDraws.Mul));
    const __m256i add = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kEightDraws.Add));
    const __m256i amp = _mm256_set1_epi32(a);
    const __m256i range = _mm256_set1_epi32(static_cast<int32_t>(n));
    const __m256i three = _mm256_set1_epi32(3);
    const __m256i lanesBefore = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    __m256i before = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(row[x - 1]) << 16));
    for (; x + 16 < kMapSize; x += 8 * kStep) {  // the loads from x + 1 end at x + 16
        const __m256i cells = Load16(row + x);
        __m256i sum;
        if constexpr (Diagonal) {
            sum = _mm256_add_epi32(_mm256_add_epi32(LowHalves(Load16(up + x - 1)), LowHalves(Load16(up + x + 1))),
                                   _mm256_add_epi32(LowHalves(Load16(down + x - 1)), LowHalves(Load16(down + x + 1))));
        } else {
            const __m256i right = _mm256_srai_epi32(cells, 16);
            const __m256i left = _mm256_srai_epi32(
                _mm256_blend_epi32(_mm256_permutevar8x32_epi32(cells, lanesBefore),
                                   _mm256_permutevar8x32_epi32(before, lanesBefore), 0x01),
                16);
            before = cells;
            sum = _mm256_add_epi32(_mm256_add_epi32(LowHalves(Load16(up + x)), left),
                                   _mm256_add_epi32(right, LowHalves(Load16(down + x))));
        }
        // sum / 4 rounding towards zero, as C++ divides
        const __m256i quarter =
            _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_and_si256(_mm256_srai_epi32(sum, 31), three)), 2);

        // The eight draws from s, and s moved past them without waiting for the vector.
        const __m256i states = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int32_t>(s)), mul), add);
        s = kEightDraws.Mul[7] * s + kEightDraws.Add[7];
        // (state * n) >> 32 per lane: the even lanes' products, then the odd lanes'.
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(states, range), 32);
        const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(states, 32), range);
        const __m256i noise = _mm256_blend_epi32(even, odd, 0xAA);

        const __m256i value = _mm256_add_epi32(_mm256_sub_epi32(quarter, amp), noise);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), _mm256_blend_epi16(cells, value, 0x55));
    }
    for (; x < kMapSize; x += kStep) scalar(x);
    rng.State = s;
}

// FractalRow for the level of step 4 (h 2), four points at a time: point
// x + 4m in the low half of 32-bit lane 2m of the 16 cells from x; its
// neighbours in the row two cells away, in the low halves of the odd lanes
// beside it (the one before lane 0 kept from the cells before). The odd
// lanes' sums are of no use and are not stored.
template <bool Diagonal>
QN_AVX2 void FractalRowStep4Avx2(int16_t* f, int32_t y, int32_t x0, int32_t a, Lcg& rng) {
    constexpr int32_t kStep = 4;
    const int16_t* up = f + ((y - 2) & (kMapSize - 1)) * kMapSize;
    const int16_t* down = f + ((y + 2) & (kMapSize - 1)) * kMapSize;
    int16_t* row = f + y * kMapSize;
    const uint32_t n = static_cast<uint32_t>(2 * a + 1);
    uint32_t s = rng.State;
    auto scalar = [&](int32_t x) {
        s = Lcg::kMul1 * s + Lcg::kAdd1;
        row[x] = static_cast<int16_t>(Mean<Diagonal>(up, row, down, x, 2, a) + Lcg::Scaled(s, n));
    };

    int32_t x = x0;
    if (x == 0) scalar(x), x += kStep;  // its left neighbour wraps round the row
    const __m256i mul = _mm256_setr_epi32(static_cast<int32_t>(kEightDraws.Mul[0]), 0, static_cast<int32_t>(kEightDraws.Mul[1]), 0,
                                          static_cast<int32_t>(kEightDraws.Mul[2]), 0, static_cast<int32_t>(kEightDraws.Mul[3]), 0);
    const __m256i add = _mm256_setr_epi32(static_cast<int32_t>(kEightDraws.Add[0]), 0, static_cast<int32_t>(kEightDraws.Add[1]), 0,
                                          static_cast<int32_t>(kEightDraws.Add[2]), 0, static_cast<int32_t>(kEightDraws.Add[3]), 0);
    const __m256i amp = _mm256_set1_epi32(a);
    const __m256i range = _mm256_set1_epi32(static_cast<int32_t>(n));
    const __m256i three = _mm256_set1_epi32(3);
    const __m256i lanesAfter = _mm256_setr_epi32(1, 1, 3, 3, 5, 5, 7, 7);
    const __m256i lanesBefore = _mm256_setr_epi32(7, 7, 1, 1, 3, 3, 5, 5);
    __m256i before = _mm256_set1_epi32(static_cast<uint16_t>(row[x - 2]));
    for (; x + 17 < kMapSize; x += 4 * kStep) {  // the loads from x + 2 end at x + 17
        const __m256i cells = Load16(row + x);
        __m256i sum;
        if constexpr (Diagonal) {
            sum = _mm256_add_epi32(_mm256_add_epi32(LowHalves(Load16(up + x - 2)), LowHalves(Load16(up + x + 2))),
                                   _mm256_add_epi32(LowHalves(Load16(down + x - 2)), LowHalves(Load16(down + x + 2))));
        } else {
            const __m256i right = LowHalves(_mm256_permutevar8x32_epi32(cells, lanesAfter));
            const __m256i left = LowHalves(_mm256_blend_epi32(_mm256_permutevar8x32_epi32(cells, lanesBefore),
                                                              _mm256_permutevar8x32_epi32(before, lanesBefore), 0x01));
            before = cells;
            sum = _mm256_add_epi32(_mm256_add_epi32(LowHalves(Load16(up + x)), left),
                                   _mm256_add_epi32(right, LowHalves(Load16(down + x))));
        }
        const __m256i quarter =
            _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_and_si256(_mm256_srai_epi32(sum, 31), three)), 2);
        const __m256i states = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int32_t>(s)), mul), add);
        s = kEightDraws.Mul[3] * s + kEightDraws.Add[3];
        const __m256i noise = _mm256_srli_epi64(_mm256_mul_epu32(states, range), 32);
        const __m256i value = _mm256_add_epi32(_mm256_sub_epi32(quarter, amp), noise);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), _mm256_blend_epi16(cells, value, 0x11));
    }
    for (; x < kMapSize; x += kStep) scalar(x);
    rng.State = s;
}
#endif // QN_AVX2_FORMS

// Draws of one fractal run: each level, whatever its amplitudes, draws once
// for every point of its four passes, 6 (kMapSize / step)^2 in all. A run's
// start state is therefore known without running the ones before it.
constexpr uint64_t FractalDraws() {
    uint64_t draws = 0;
    for (int32_t step = kMapSize; step >= 2; step /= 2) {
        const uint64_t perRow = kMapSize / step;
        draws += 6 * perRow * perRow;
    }
    return draws;
}

// Diamond-square fractal on the 1024 x 1024 torus into f, from generator state `start`.
void Fractal(const Amplitudes& amp, int16_t* f, uint32_t start) {
    f[0] = 0;
    Lcg rng{start};
    for (int32_t step = kMapSize, level = 9; step >= 2; step /= 2, --level) {
        const int32_t half = step / 2;
        const double base = static_cast<double>(amp[level]) * kHeightSteps * step;
        const int32_t a = RoundToInt32(F32(base));
        const int32_t a2 = RoundToInt32(F32(base * 0.7071067811865476));

        // The two finest levels, seven eighths of the points, have vector forms.
        using VectorRow = void (*)(int16_t*, int32_t, int32_t, int32_t, Lcg&);
        VectorRow diagonal = nullptr, axis = nullptr;
#if QN_AVX2_FORMS
        if (step <= 4 && UseAvx2()) {
            diagonal = step == 2 ? FractalRowStep2Avx2<true> : FractalRowStep4Avx2<true>;
            axis = step == 2 ? FractalRowStep2Avx2<false> : FractalRowStep4Avx2<false>;
        }
#endif
        auto rowOf = [&](auto form, auto plain, int32_t y, int32_t x0, int32_t amp) {
            if (form) form(f, y, x0, amp, rng);
            else plain(f, y, x0, step, half, amp, rng);
        };
        for (int32_t y = half; y < kMapSize; y += step) rowOf(diagonal, FractalRow<true>, y, half, a);   // centres
        for (int32_t y = 0; y < kMapSize; y += step) rowOf(diagonal, FractalRow<true>, y, 0, a2);        // corners
        for (int32_t y = 0; y < kMapSize; y += half)                                                      // edges
            rowOf(axis, FractalRow<false>, y, (y / half) % 2 == 0 ? half : 0, a2);
        for (int32_t y = 0; y < kMapSize; y += half)                                                      // corners and centres again
            rowOf(axis, FractalRow<false>, y, (y / half) % 2 == 0 ? 0 : half, a2);
    }
}

// The fractal runs amps[0..count) into Fields[0..count), at once: run i starts
// where the generator stands after the runs before it, as if they ran in turn.
void Fractals(const Amplitudes* const* amps, int count) {
    const uint32_t start = World().RandomState;
    RunParallel(count, [&](int i) { Fractal(*amps[i], Fields[i], Lcg::Jump(start, i * FractalDraws())); });
    World().RandomState = Lcg::Jump(start, count * FractalDraws());
}

// Halves to even without a library call, for values well inside the int32
// range: adding and taking away 1.5 * 2^52 leaves the double rounded to an
// integer in the default rounding mode.
inline int32_t RoundNear(double v) {
    constexpr double kShift = 6755399441055744.0;
    return static_cast<int32_t>((v + kShift) - kShift);
}

// High ground keeps its height; ground far below 0 is pulled up towards 0.
inline int16_t SoftFloor(int32_t h) {
    const double v = 0.5 * h * (1.0 + h / std::sqrt(static_cast<double>(h) * h + 3200.0 * 3200.0));
    return static_cast<int16_t>(RoundNear(F32(v)));
}

#if QN_AVX2_FORMS
QN_AVX2_INLINE __m256d RoundF32(__m256d v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }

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
#endif // QN_AVX2_FORMS

// Scales the colour values from least..greatest onto 0..16320.
void SpreadColorField(int32_t least, int32_t greatest) {
    MapCell* map = WorldTables().HeightMap;
    // A field without spread has no scale; it becomes the lowest colour band.
    if (greatest == least) {
        for (int32_t i = 0; i < kMapCells; ++i) map[i].ColorValue = 0;
        return;
    }
    const double scale = F32(16320.0 / (greatest - least));
    const double offset = F32(-scale * least);
    ForBands([&](int32_t first, int32_t end) {
        for (int32_t i = first * kMapSize; i < end * kMapSize; ++i)
            map[i].ColorValue = static_cast<int16_t>(RoundNear(map[i].ColorValue * scale + offset));
    });
}

// ColorValue := Height - noise(i) for every cell i, in 16 bits; returns the range.
template <typename Noise>
void SubtractColorNoise(Noise noise, int32_t& least, int32_t& greatest) {
    MapCell* map = WorldTables().HeightMap;
    int32_t bandLeast[kBands], bandGreatest[kBands];
    ForBands([&](int32_t first, int32_t end) {
        int32_t lo = 32767, hi = -32768;
        for (int32_t i = first * kMapSize; i < end * kMapSize; ++i) {
            const int16_t v = static_cast<int16_t>(map[i].Height - noise(i));
            map[i].ColorValue = v;
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        bandLeast[first / kBandRows] = lo;
        bandGreatest[first / kBandRows] = hi;
    });
    least = 32767;
    greatest = -32768;
    for (int band = 0; band < kBands; ++band) {
        least = bandLeast[band] < least ? bandLeast[band] : least;
        greatest = bandGreatest[band] > greatest ? bandGreatest[band] : greatest;
    }
}

void Landscape() {
    std::cout << "generating landscape " << std::flush;
    MapCell* map = WorldTables().HeightMap;
    const Amplitudes* const amps[] = {&kHeightAmp, &kColorNoiseAmp};
    Fractals(amps, 2);
    [[maybe_unused]] const bool vector = UseAvx2();   // no AVX2 forms off x86
    ForBands([&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const int32_t at = y * kMapSize;
#if QN_AVX2_FORMS
            if (vector) SoftFloorRowAvx2(Fields[0] + at, map + at);
            else
#endif
            for (int32_t x = 0; x < kMapSize; ++x) map[at + x].Height = SoftFloor(Fields[0][at + x]);
        }
    });
    int32_t least, greatest;
    SubtractColorNoise([](int32_t i) { return Fields[1][i]; }, least, greatest);
    SpreadColorField(least, greatest);
    std::cout << "done.\n";
    StageMarks& marks = World().Marks;
    marks.LandscapePresent = true;
    marks.ShadowsDone = false;
    marks.BumpnessDone = false;
}

// The sun shines along +x: each row keeps a falling shadow line S (a
// StepFixed height, falling by slope per cell). S is 64-bit so that a near-vertical sun, whose slope
// saturates at the int32 range, cannot overflow it.
void Shadows() {
    std::cout << "shading landscape\n";
    const int64_t slope =
        -static_cast<int64_t>(RoundToInt32(std::tan(static_cast<double>(World().SunElevation)) * kHeightUnitSteps));
    MapCell* map = WorldTables().HeightMap;
    ForBands([&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            MapCell* row = map + y * kMapSize;
            int64_t s = -10000 * int64_t{kFracUnit};   // below every height
            // The sweep goes round the row up to twice; past the first lap a new
            // maximum means the rest matches the first lap already.
            for (int32_t x = 0; x < 2 * kMapSize; ++x) {
                MapCell& cell = row[x & (kMapSize - 1)];
                const int64_t h = static_cast<int64_t>(cell.Height) * kFracUnit;
                if (h > s) {
                    s = h;
                    if (x > 1025) break;
                }
                cell.ShadowHeight = static_cast<int16_t>(s / kFracUnit);
                s += slope;
                cell.ShadeMark = 255;
            }
        }
    });
    World().Marks.ShadowsDone = true;
}

void BumpnessPreview() {
    WorldState& w = World();
    if (w.ImagePixels.empty()) return;
    const int32_t width = w.Port.Width;
    const int32_t height = w.Port.Height;
    const MapCell* map = WorldTables().HeightMap;
    uint32_t* pixels = w.ImagePixels.data();
    const int32_t nx = width < kMapSize ? width : kMapSize;
    const int32_t ny = height < kMapSize ? height : kMapSize;
    for (int32_t y = 0; y < ny; ++y)
        for (int32_t x = 0; x < nx; ++x) {
            const int32_t g = map[At(x, y)].ColorValue / 64;
            pixels[static_cast<size_t>(x) * height + y] = static_cast<uint32_t>(g) * 0x010101u;
        }
    if (w.ColumnDone != nullptr)
        for (int32_t x = 0; x < width; ++x) w.ColumnDone(x, x + 1, w.ColumnDoneUser);
}

// Roughness of a cell whose height differs by d from the mean of its diagonal neighbours.
inline int16_t Roughness(double d) {
    const double p1 = F32(2.0 * d * d);
    const double p2 = F32(0.015625 * std::sqrt(p1));
    const double p3 = F32(600.0 * p2);
    return static_cast<int16_t>(RoundNear(p3));
}

// One row of roughness from the cell heights of the rows below, at and above it.
void RoughnessRow(const MapCell* up, const MapCell* row, const MapCell* down, int16_t* out) {
    constexpr int32_t kLast = kMapSize - 1;
    for (int32_t x = 0; x < kMapSize; ++x) {
        const int32_t left = (x - 1) & kLast;
        const int32_t right = (x + 1) & kLast;
        const double d = row[x].Height - 0.25 * (up[left].Height + up[right].Height + down[left].Height + down[right].Height);
        out[x] = Roughness(d);
    }
}

// Half for the cell, a twelfth for each axis neighbour, a twenty-fourth for each diagonal one.
inline uint8_t Bump(int32_t cell, int32_t axis, int32_t diagonal) {
    const int32_t b = (cell + axis / 6) / 2 + diagonal / 24;
    return static_cast<uint8_t>(b < 255 ? b : 255);
}

// One row of bumpness from the roughness of the rows below, at and above it.
void BumpnessRow(const int16_t* up, const int16_t* row, const int16_t* down, MapCell* out) {
    constexpr int32_t kLast = kMapSize - 1;
    for (int32_t x = 0; x < kMapSize; ++x) {
        const int32_t left = (x - 1) & kLast;
        const int32_t right = (x + 1) & kLast;
        out[x].Bumpness = Bump(row[x], up[x] + down[x] + row[left] + row[right],
                               up[left] + up[right] + down[left] + down[right]);
    }
}

#if QN_AVX2_FORMS
// The heights of a map row as int32, with the row's wrapped ends on either side:
// element x + 1 is cell x's.
using PaddedRow = int32_t[kMapSize + 8];  // a vector's width of room at the end
void PadHeights(const MapCell* row, int32_t* out) {
    out[0] = row[kMapSize - 1].Height;
    for (int32_t x = 0; x < kMapSize; ++x) out[x + 1] = row[x].Height;
    out[kMapSize + 1] = row[0].Height;
}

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
#endif // QN_AVX2_FORMS

void Bumpness() {
    std::cout << "Generating surface bumpness map\n";
    MapCell* map = WorldTables().HeightMap;
    int16_t* t = Scratch;
    constexpr int32_t kLast = kMapSize - 1;
    const bool vector = UseAvx2();
    ForBands([&](int32_t first, int32_t end) {
        if (!vector) {
            for (int32_t y = first; y < end; ++y)
                RoughnessRow(map + ((y - 1) & kLast) * kMapSize, map + y * kMapSize, map + ((y + 1) & kLast) * kMapSize,
                             t + y * kMapSize);
            return;
        }
#if QN_AVX2_FORMS
        PaddedRow padded[3];  // rows y - 1, y and y + 1, in turn
        for (int32_t y = first - 1; y <= first; ++y) PadHeights(map + (y & kLast) * kMapSize, padded[(y + 3) % 3]);
        for (int32_t y = first; y < end; ++y) {
            PadHeights(map + ((y + 1) & kLast) * kMapSize, padded[(y + 4) % 3]);
            RoughnessRowAvx2(padded[(y + 2) % 3], padded[(y + 3) % 3], padded[(y + 4) % 3], t + y * kMapSize);
        }
#endif
    });
    ForBands([&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const int16_t* up = t + ((y - 1) & kLast) * kMapSize;
            const int16_t* down = t + ((y + 1) & kLast) * kMapSize;
#if QN_AVX2_FORMS
            if (vector) BumpnessRowAvx2(up, t + y * kMapSize, down, map + y * kMapSize);
            else
#endif
            BumpnessRow(up, t + y * kMapSize, down, map + y * kMapSize);
        }
    });
    BumpnessPreview();
    World().Marks.BumpnessDone = true;
}

void Clouds() {
    std::cout << "preparing clouds simulator 4" << std::flush;
    MapCell* map = WorldTables().HeightMap;
    static const char* const kCountdown[4] = {" 3", " 2", " 1", " 0 ,done\n"};
    const Amplitudes* const amps[] = {&kCloudAmp[0], &kCloudAmp[1], &kCloudAmp[2], &kCloudAmp[3]};
    Fractals(amps, 4);
    ForBands([&](int32_t first, int32_t end) {
        for (int32_t i = first * kMapSize; i < end * kMapSize; ++i)
            for (int layer = 0; layer < 4; ++layer) map[i].CloudLayer[layer] = Fields[layer][i];
    });
    for (const char* count : kCountdown) std::cout << count << std::flush;
    World().Marks.CloudsDone = true;
}

void LightTables() {
    std::cout << "Calculating lightness tables," << std::flush;
    const WorldState& w = World();
    const double e = w.SunElevation;
    const double cosE = std::cos(e);
    const double sinE = std::sin(e);
    const RGBf sun = w.SunLightColor;
    const RGBf above = w.AboveLightColor;
    const RGBf reverse = w.ReverseLightColor;
    LargeTables& tables = WorldTables();
    RGBf* sunTable = tables.SunLightTable;
    RGBf* skyTable = tables.SkyLightTable;
    for (int32_t ny = -128; ny <= 127; ++ny)
        for (int32_t nx = -128; nx <= 127; ++nx) {
            const double q = std::sqrt(static_cast<double>(nx * nx + ny * ny + 1024));
            double d = (nx * cosE + 32.0 * sinE) / q;
            double u = 32.0 / q;
            double r = -d;
            if (d < 0.0) d = 0.0;
            if (u < 0.0) u = 0.0;
            if (r < 0.0) r = 0.0;
            const int32_t i = ((ny & 255) << 8) + (nx & 255);
            sunTable[i] = RGBf{static_cast<float>(d * sun.R), static_cast<float>(d * sun.G),
                               static_cast<float>(d * sun.B)};
            skyTable[i] = RGBf{static_cast<float>(u * above.R + r * reverse.R),
                               static_cast<float>(u * above.G + r * reverse.G),
                               static_cast<float>(u * above.B + r * reverse.B)};
        }
    SumLights(sunTable, skyTable, tables.LightSums);
    std::cout << "done.\n";
    World().Marks.LightTablesDone = true;
}

inline int8_t SlopeOf(int32_t ahead, int32_t behind) { return static_cast<int8_t>(((ahead - behind) * 32) / 128); }

// The slopes of texel x of a row, from the texels of the rows south of, at and north of it.
inline DetailSlope SlopesAt(const DetailTexel* south, const DetailTexel* row, const DetailTexel* north, int32_t x) {
    constexpr int32_t kLast = kMapSize - 1;
    const DetailTexel& east = row[(x + 1) & kLast];
    const DetailTexel& west = row[(x - 1) & kLast];
    return DetailSlope{SlopeOf(east.Base, west.Base), SlopeOf(north[x].Base, south[x].Base),
                       SlopeOf(east.Amplitude, west.Amplitude), SlopeOf(north[x].Amplitude, south[x].Amplitude)};
}

void SlopeRow(const DetailTexel* south, const DetailTexel* row, const DetailTexel* north, DetailSlope* out) {
    for (int32_t x = 0; x < kMapSize; ++x) out[x] = SlopesAt(south, row, north, x);
}

#if QN_AVX2_FORMS
QN_AVX2_INLINE __m256i LoadTexels(const DetailTexel* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// SlopeOf in eight int32 lanes: (d * 32) / 128 is d / 4 rounded towards zero.
QN_AVX2_INLINE __m256i SlopeLanes(__m256i ahead, __m256i behind) {
    const __m256i d = _mm256_sub_epi32(ahead, behind);
    return _mm256_srai_epi32(_mm256_add_epi32(d, _mm256_and_si256(_mm256_srai_epi32(d, 31), _mm256_set1_epi32(3))), 2);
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
#endif // QN_AVX2_FORMS

void Textures() {
    std::cout << "generating textures..." << std::flush;
    LargeTables& tables = WorldTables();
    DetailTexel* tex = tables.DetailTexture;
    const Amplitudes* const amps[] = {&kDetailBaseAmp, &kDetailAmplitudeAmp};
    Fractals(amps, 2);
    ForBands([&](int32_t first, int32_t end) {
        for (int32_t i = first * kMapSize; i < end * kMapSize; ++i) tex[i] = DetailTexel{Fields[0][i], Fields[1][i]};
    });
    DetailSlope* slopes = tables.DetailSlopes;
    DetailPair* pairs = tables.DetailPairs;
    constexpr int32_t kLast = kMapSize - 1;
    [[maybe_unused]] const bool vector = UseAvx2();   // no AVX2 forms off x86
    ForBands([&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const DetailTexel* south = tex + ((y - 1) & kLast) * kMapSize;
            const DetailTexel* north = tex + ((y + 1) & kLast) * kMapSize;
            const int32_t at = y * kMapSize;
#if QN_AVX2_FORMS
            if (vector) SlopeRowAvx2(south, tex + at, north, slopes + at);
            else
#endif
            SlopeRow(south, tex + at, north, slopes + at);
            // The renderer's paired layout is made here only, from the row just finished.
            PairDetail(tex + at, slopes + at, pairs + at, kMapSize);
        }
    });
    std::cout << "done.\n";
    World().Marks.TexturesDone = true;
}

// Flat ground (low columns) is white; steeper ground a noisy grey. Only the
// first 256 rows are filled.
void DefaultColorMap() {
    uint32_t* map = WorldTables().ColorMap;
    for (uint32_t r = 0; r < 256; ++r)
        for (uint32_t c = 0; c < 256; ++c) {
            if (c <= r / 4 + 5) {
                map[r * 256 + c] = 0xFFFFFFu;
            } else {
                const uint32_t b = randomint(5);
                const uint32_t g = randomint(5);
                const uint32_t red = randomint(5);
                map[r * 256 + c] = 0x808080u + b + 256u * g + 65536u * red;
            }
        }
    World().Marks.ColorMapPresent = true;
    std::cout << "Colormap unspecified,using default colormap.\n";
}

} // namespace

void normalizecolorfield() {
    const MapCell* map = WorldTables().HeightMap;
    int32_t least, greatest;
    SubtractColorNoise([map](int32_t i) { return map[i].ColorValue; }, least, greatest);
    SpreadColorField(least, greatest);
}

void synthesize() {
    WorldState& w = World();
    w.RandomState = static_cast<uint32_t>(w.Seed);
    if (!w.Marks.LandscapePresent) Landscape();
    if (!w.Marks.ShadowsDone) Shadows();
    if (!w.Marks.BumpnessDone) Bumpness();
    if (!w.Marks.CloudsDone) Clouds();
    std::cout << "\n";
    if (!w.Marks.LightTablesDone) LightTables();
    if (!w.Marks.TexturesDone) Textures();
    if (!w.Marks.ColorMapPresent) DefaultColorMap();
}

} // namespace qn
