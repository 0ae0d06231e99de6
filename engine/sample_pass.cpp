// Sample pass of the batched column path: for a stretch of ray samples, the
// projection, the ground row and the rows of the cloud slab heights. Where a
// ray crosses the grid does not depend on what it sees, so these are worked
// out for a whole stretch before the column decides which samples show; on
// processors with AVX2 eight samples go through the arithmetic together.
//
// Both forms give the same bits: every double operation is the one the scalar
// helpers perform (IEEE double is the same in either unit), each float32 step
// is one conversion with the same rounding, and a group with any value outside
// the int32 range, which the vector conversion cannot saturate, is redone one
// sample at a time.
#include "engine/sample_pass.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/cpu.h"
#include "engine/fixed.h"
#include "engine/projection.h"
#include "engine/fog.h"
#include "engine/simd.h"

namespace qn {

namespace {

void ProjectOne(const FrameContext& f, int32_t L, HeightFixed z, SampleBatch& b, int32_t j) {
    const float scale = ProjectionScale(L, b.Dist[j]);
    const StepFixed offset = ProjectionOffset(scale, HorizonTwice(f), z);
    const StepFixed ground = GroundBetween(f.Cells, b.CellA[j], b.CellB[j], b.Frac[j]);
    b.Scale[j] = scale;
    b.Offset[j] = offset;
    b.Ground[j] = ground;
    b.Row[j] = ProjectedRow(ground, offset, scale);

    int32_t c[4];
    CloudSlabHeights(f, b.X[j], b.Y[j], b.CellA[j], b.CellB[j], b.Frac[j], c);
    for (int i = 0; i < 4; ++i) b.Slab[i][j] = std::min(ProjectedRow(int64_t{c[i]} * kFracUnit, offset, scale) >> kRowBits, f.Height);
    if (c[1] <= c[0]) b.Slab[1][j] = b.Slab[0][j];
    if (c[3] <= c[2]) b.Slab[3][j] = b.Slab[2][j];
}

void ProjectScalar(const FrameContext& f, int32_t L, HeightFixed z, SampleBatch& b, int32_t first, int32_t count) {
    for (int32_t j = first; j < first + count; ++j) ProjectOne(f, L, z, b, j);
}

#if QN_AVX2_FORMS
// Low 16 bits of each lane, sign-extended.
QN_AVX2_INLINE __m256i Low16(__m256i v) { return _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16); }

// The 32 bits at byte `offset` of each lane's map cell. Eight plain loads:
// on the processors measured they beat a hardware gather.
QN_AVX2_INLINE __m256i CellWords(const MapCell* cells, __m256i cell, int offset) {
    static_assert(sizeof(MapCell) == 16);
    alignas(32) int32_t index[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(index), cell);
    const auto word = [cells, offset](int32_t i) {
        int32_t w;
        std::memcpy(&w, reinterpret_cast<const char*>(cells + i) + offset, sizeof w);
        return w;
    };
    return _mm256_setr_epi32(word(index[0]), word(index[1]), word(index[2]), word(index[3]), word(index[4]),
                             word(index[5]), word(index[6]), word(index[7]));
}

// CellIndex of eight positions.
QN_AVX2_INLINE __m256i CellIndex8(__m256i x, __m256i y) {
    const __m256i mask = _mm256_set1_epi32(kMapMask);
    return _mm256_add_epi32(_mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(y, kFracBits), mask), kMapBits),
                            _mm256_and_si256(_mm256_srli_epi32(x, kFracBits), mask));
}

// The cells of the four drifted cloud layers over eight positions, as
// CloudSlabHeights reads them: the offset turned by a quarter turn per layer.
QN_AVX2_INLINE void CloudCells8(const FrameContext& f, __m256i x, __m256i y, __m256i cell[4]) {
    const __m256i ox = _mm256_set1_epi32(f.CloudOffset[0]), oy = _mm256_set1_epi32(f.CloudOffset[1]);
    cell[0] = CellIndex8(_mm256_add_epi32(x, ox), _mm256_add_epi32(y, oy));
    cell[1] = CellIndex8(_mm256_sub_epi32(x, oy), _mm256_add_epi32(y, ox));
    cell[2] = CellIndex8(_mm256_add_epi32(x, oy), _mm256_sub_epi32(y, ox));
    cell[3] = CellIndex8(_mm256_sub_epi32(x, oy), _mm256_sub_epi32(y, ox));
}

// Integer conversion of eight floats, halves to even; 0x80000000 marks a lane
// outside the int32 range (or the value -2^31 itself), collected in `bad`.
QN_AVX2_INLINE __m256i RoundFloats(__m128 low, __m128 high, __m256i& bad) {
    const __m256i r = _mm256_cvtps_epi32(_mm256_set_m128(high, low));
    bad = _mm256_or_si256(bad, _mm256_cmpeq_epi32(r, _mm256_set1_epi32(INT32_MIN)));
    return r;
}

// ProjectedRow of eight heights (StepFixed lanes).
struct Projection {
    __m256d OffsetLow, OffsetHigh;
    __m256d ScaleLow, ScaleHigh;
};

QN_AVX2_INLINE __m256i ProjectedRows(const Projection& p, __m256i height, __m256i& bad) {
    const __m128 low = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_add_pd(Low4(height), p.OffsetLow), p.ScaleLow));
    const __m128 high = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_add_pd(High4(height), p.OffsetHigh), p.ScaleHigh));
    return RoundFloats(low, high, bad);
}

// Slots j..j+7; false when a lane left the int32 range somewhere.
QN_AVX2 bool ProjectEight(const FrameContext& f, double fourL, double height128, double z64, SampleBatch& b, int32_t j) {
    __m256i bad = _mm256_setzero_si256();

    // Projection factor and offset.
    const __m256i dist = Load8(b.Dist + j);
    const __m256d l4 = _mm256_set1_pd(fourL), near = _mm256_set1_pd(100.0);
    const __m128 scaleLow = _mm256_cvtpd_ps(_mm256_div_pd(l4, _mm256_add_pd(Low4(dist), near)));
    const __m128 scaleHigh = _mm256_cvtpd_ps(_mm256_div_pd(l4, _mm256_add_pd(High4(dist), near)));
    _mm256_storeu_ps(b.Scale + j, _mm256_set_m128(scaleHigh, scaleLow));
    Projection p;
    p.ScaleLow = _mm256_cvtps_pd(scaleLow);
    p.ScaleHigh = _mm256_cvtps_pd(scaleHigh);
    const __m256d h128 = _mm256_set1_pd(height128), zz = _mm256_set1_pd(z64);
    const __m256i offset = RoundFloats(_mm256_cvtpd_ps(_mm256_sub_pd(_mm256_div_pd(h128, p.ScaleLow), zz)),
                                       _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_div_pd(h128, p.ScaleHigh), zz)), bad);
    Store8(b.Offset + j, offset);
    p.OffsetLow = Low4(offset);
    p.OffsetHigh = High4(offset);

    // Ground and shadow heights between the two cells: Height in the low half
    // of a cell's first word, ShadowHeight in the high half.
    static_assert(offsetof(MapCell, Height) == 0 && offsetof(MapCell, ShadowHeight) == 2);
    const __m256i cellA = Load8(b.CellA + j), cellB = Load8(b.CellB + j);
    const __m256i wordA = CellWords(f.Cells, cellA, 0), wordB = CellWords(f.Cells, cellB, 0);
    const __m256i frac = Load8(b.Frac + j);
    const __m256i heightA = Low16(wordA), heightB = Low16(wordB);
    const __m256i ground = _mm256_add_epi32(_mm256_slli_epi32(heightA, kFracBits),
                                            _mm256_mullo_epi32(_mm256_sub_epi32(heightB, heightA), frac));
    Store8(b.Ground + j, ground);
    Store8(b.Row + j, ProjectedRows(p, ground, bad));
    const __m256i shadowA = _mm256_srai_epi32(wordA, 16), shadowB = _mm256_srai_epi32(wordB, 16);
    const __m256i shadow = _mm256_add_epi32(_mm256_slli_epi32(shadowA, kFracBits),
                                            _mm256_mullo_epi32(_mm256_sub_epi32(shadowB, shadowA), frac));
    // Divided by kFracUnit toward zero: negative values are raised by kFracMask first.
    const __m256i floor = _mm256_srai_epi32(
        _mm256_add_epi32(shadow, _mm256_srli_epi32(_mm256_srai_epi32(shadow, 31), 32 - kFracBits)), kFracBits);

    // The four drifted layers, as CloudSlabHeights reads them.
    static_assert(offsetof(MapCell, CloudLayer) == 6);
    __m256i cell[4];
    CloudCells8(f, Load8(b.X + j), Load8(b.Y + j), cell);
    const int32_t lift[4] = {-10, 1280, 640, 2560};
    __m256i c[4];
    __m256i rows[4];
    for (int i = 0; i < 4; ++i) {
        const __m256i layer = Low16(CellWords(f.Cells, cell[i], 6 + 2 * i));
        c[i] = _mm256_max_epi32(_mm256_add_epi32(layer, _mm256_set1_epi32(lift[i])), floor);
        rows[i] = ProjectedRows(p, _mm256_slli_epi32(c[i], kFracBits), bad);
    }
    if (f.CloudDensity != kCloudDensityOne) {   // ThinnedSlabTop
        const __m256i density = _mm256_set1_epi32(f.CloudDensity);
        for (int i = 1; i < 4; i += 2) {
            c[i] = _mm256_add_epi32(c[i - 1], _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(c[i], c[i - 1]), density), 8));
            rows[i] = ProjectedRows(p, _mm256_slli_epi32(c[i], kFracBits), bad);
        }
    }
    // An empty slab gets its bottom row as its top row.
    rows[1] = _mm256_blendv_epi8(rows[0], rows[1], _mm256_cmpgt_epi32(c[1], c[0]));
    rows[3] = _mm256_blendv_epi8(rows[2], rows[3], _mm256_cmpgt_epi32(c[3], c[2]));
    const __m256i height = _mm256_set1_epi32(f.Height);
    for (int i = 0; i < 4; ++i) Store8(b.Slab[i] + j, _mm256_min_epi32(_mm256_srai_epi32(rows[i], kRowBits), height));
    return _mm256_testz_si256(bad, bad) != 0;
}

void ProjectVector(const FrameContext& f, int32_t L, HeightFixed z, SampleBatch& b, int32_t first, int32_t count) {
    const double fourL = L * 4.0, height128 = 128.0 * static_cast<double>(HorizonTwice(f)), z64 = double{kHeightSteps} * z;
    for (int32_t j = first; j < first + count; j += 8) {
        if (!ProjectEight(f, fourL, height128, z64, b, j)) ProjectScalar(f, L, z, b, j, 8);
    }
}

// WalkOneAxis eight crossings at a time: the n-th lies n steps on from a, in
// 32-bit wrapping arithmetic as the walk takes its steps.
QN_AVX2 void WalkOneAxisVector(const FrameContext& f, const AxisCrossing& a, int axis, SampleBatch& b, int32_t first,
                               int32_t count) {
    const __m256i n = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), eight = _mm256_set1_epi32(8);
    const __m256i step = _mm256_set1_epi32(a.Step), slope = _mm256_set1_epi32(a.Slope);
    const __m256i perCrossing = _mm256_set1_epi32(a.PerCrossing);
    __m256i along = _mm256_add_epi32(_mm256_set1_epi32(a.Next), _mm256_mullo_epi32(n, step));
    __m256i other = _mm256_add_epi32(_mm256_set1_epi32(a.Other), _mm256_mullo_epi32(n, slope));
    __m256i dist = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(a.DistNext)), _mm256_mullo_epi32(n, perCrossing));
    const __m256i alongBy8 = _mm256_mullo_epi32(eight, step), otherBy8 = _mm256_mullo_epi32(eight, slope);
    const __m256i distBy8 = _mm256_mullo_epi32(eight, perCrossing);
    // On an x crossing the ray is between the cells at y and y + 1, on a y crossing at x and x + 1.
    const __m256i toBX = _mm256_set1_epi32(axis == 0 ? 0 : kOneCell), toBY = _mm256_set1_epi32(axis == 0 ? kOneCell : 0);
    const __m256i frac = _mm256_set1_epi32(kFracMask);
    for (int32_t j = first; j < first + count; j += 8) {
        const __m256i x = axis == 0 ? along : other;
        const __m256i y = axis == 0 ? other : along;
        const __m256i cellA = CellIndex8(x, y);
        const __m256i cellB = CellIndex8(_mm256_add_epi32(x, toBX), _mm256_add_epi32(y, toBY));
        Store8(b.X + j, x);
        Store8(b.Y + j, y);
        Store8(b.CellA + j, cellA);
        Store8(b.CellB + j, cellB);
        Store8(b.Frac + j, _mm256_and_si256(other, frac));
        Store8(b.Dist + j, dist);
        // The ground cells are read soon, by the sample pass, and so are the
        // drifted cloud cells, which lie far apart and seldom in the cache.
        __m256i cell[4];
        CloudCells8(f, x, y, cell);
        alignas(32) int32_t cloud[4][8];
        for (int i = 0; i < 4; ++i) Store8(cloud[i], cell[i]);
        for (int k = 0; k < 8; ++k) {
            __builtin_prefetch(f.Cells + b.CellA[j + k]);
            __builtin_prefetch(f.Cells + b.CellB[j + k]);
            __builtin_prefetch(f.Cells + cloud[0][k]);
            __builtin_prefetch(f.Cells + cloud[1][k]);
            __builtin_prefetch(f.Cells + cloud[2][k]);
            __builtin_prefetch(f.Cells + cloud[3][k]);
        }
        along = _mm256_add_epi32(along, alongBy8);
        other = _mm256_add_epi32(other, otherBy8);
        dist = _mm256_add_epi32(dist, distBy8);
    }
}
#endif // QN_AVX2_FORMS

void WalkOneAxisScalar(const FrameContext& f, const AxisCrossing& a, int axis, SampleBatch& b, int32_t first, int32_t count) {
    CellFixed along = a.Next, other = a.Other;
    int64_t dist = a.DistNext;
    const CellFixed stepX = axis == 0 ? 0 : kOneCell;
    for (int32_t j = first; j < first + count; ++j) {
        const CellFixed x = axis == 0 ? along : other;
        const CellFixed y = axis == 0 ? other : along;
        b.X[j] = x;
        b.Y[j] = y;
        b.CellA[j] = CellIndex(x, y);
        b.CellB[j] = CellIndex(WrapAdd(x, stepX), WrapAdd(y, kOneCell - stepX));
        b.Frac[j] = FractionOf(other);
        b.Dist[j] = static_cast<int32_t>(dist);
        __builtin_prefetch(f.Cells + b.CellA[j]);
        __builtin_prefetch(f.Cells + b.CellB[j]);
        along = WrapAdd(along, a.Step);
        other = WrapAdd(other, a.Slope);
        dist += a.PerCrossing;
    }
}

} // namespace

void WalkOneAxis(const FrameContext& f, const AxisCrossing& a, int axis, SampleBatch& b, int32_t first, int32_t count) {
    if (first < 0 || first >= SampleBatch::kSlots) return;
    count = std::clamp(count, 0, SampleBatch::kSlots - first);
    // Whole groups of eight, which must stay inside the slots; the distances
    // of the groups' extra lanes may wrap, which no slot up to count sees.
#if QN_AVX2_FORMS
    if (UseAvx2() && first + ((count + 7) & ~7) <= SampleBatch::kSlots) {
        WalkOneAxisVector(f, a, axis, b, first, count);
        return;
    }
#endif
    WalkOneAxisScalar(f, a, axis, b, first, count);
}

void ProjectSamples(const FrameContext& f, int32_t L, HeightFixed z, SampleBatch& b, int32_t first, int32_t count) {
    if (first < 0 || first >= SampleBatch::kSlots) return;
    count = std::clamp(count, 0, SampleBatch::kSlots - first);
    // Whole groups of eight, which must stay inside the slots.
#if QN_AVX2_FORMS
    if (UseAvx2() && first + ((count + 7) & ~7) <= SampleBatch::kSlots) {
        ProjectVector(f, L, z, b, first, count);
        return;
    }
#endif
    ProjectScalar(f, L, z, b, first, count);
}

} // namespace qn
