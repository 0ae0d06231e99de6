// The processor's float-to-integer conversions that the renderer's four-lane
// forms use, at and beyond the int32 range: x86 gives 0x80000000 for every
// result it cannot hold (NaN, infinities, values past either end), and the
// span set-up takes that value as its out-of-range guard. WebAssembly has no
// such instruction: the web build's compiler emulates each intrinsic, and the
// engine's own SIMD128 forms (engine/simd.h) stand in for them where it runs.
// This table is run in both builds (natively as a test, in the web build by
// node) and pins the values both the intrinsics and the engine's forms must
// give. A plain program, as the web build has no GoogleTest; it names every
// row that differs and exits 1.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include <immintrin.h>

#include "engine/simd.h"

namespace {

constexpr int32_t kBad = INT32_MIN;   // x86's "integer indefinite"
const float kNaNf = std::numeric_limits<float>::quiet_NaN();
const float kInff = std::numeric_limits<float>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct FloatCase {
    float in;
    int32_t rounded;   // _mm_cvtps_epi32: to nearest, halves to even
};

struct DoubleCase {
    double in;
    int32_t rounded;     // _mm_cvtpd_epi32 and _mm_cvtsd_si32: to nearest, halves to even
    int32_t truncated;   // _mm_cvttpd_epi32: toward zero
};

const FloatCase kFloatCases[] = {
    {0.5f, 0}, {1.5f, 2}, {2.5f, 2}, {-0.5f, 0}, {-1.5f, -2}, {-2.5f, -2}, {1e6f + 0.5f, 1000000},
    {2147483520.0f, 2147483520},        // the largest float below 2^31
    {2147483648.0f, kBad},              // 2^31
    {-2147483648.0f, INT32_MIN},        // -2^31 fits
    {-2147483904.0f, kBad},             // the next float below -2^31
    {3e9f, kBad}, {-3e9f, kBad}, {1e30f, kBad}, {-1e30f, kBad},
    {kInff, kBad}, {-kInff, kBad}, {kNaNf, kBad}, {-kNaNf, kBad},
};

const DoubleCase kDoubleCases[] = {
    {0.5, 0, 0}, {1.5, 2, 1}, {2.5, 2, 2}, {-0.5, 0, 0}, {-1.5, -2, -1}, {-2.5, -2, -2},
    {2147483647.0, 2147483647, 2147483647},
    {2147483646.5, 2147483646, 2147483646},
    {2147483647.4, 2147483647, 2147483647},
    {2147483647.5, kBad, 2147483647},      // rounds to 2^31, which does not fit; truncates to 2^31 - 1
    {2147483647.9, kBad, 2147483647},
    {2147483648.0, kBad, kBad},
    {-2147483648.0, INT32_MIN, INT32_MIN},
    {-2147483648.4, INT32_MIN, INT32_MIN},  // rounds and truncates to -2^31, which fits
    {-2147483648.5, INT32_MIN, INT32_MIN},  // a half: to even, -2^31
    {-2147483648.9, kBad, INT32_MIN},       // rounds to -2^31 - 1; truncates to -2^31
    {-2147483649.0, kBad, kBad},
    {1e10, kBad, kBad}, {-1e10, kBad, kBad}, {1e300, kBad, kBad},
    {kInf, kBad, kBad}, {-kInf, kBad, kBad}, {kNaN, kBad, kBad}, {-kNaN, kBad, kBad},
};

int failures = 0;

void Expect(const char* form, double in, int32_t got, int32_t expected) {
    if (got == expected) return;
    std::printf("%s(%.17g) gives %ld, not %ld\n", form, in, static_cast<long>(got), static_cast<long>(expected));
    ++failures;
}

int32_t Lane0(__m128i v) { return _mm_cvtsi128_si32(v); }
int32_t Lane(__m128i v, int i) {
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    return lanes[i];
}

} // namespace

int main() {
    // Each value in every lane, beside an ordinary value, so that a lane mix-up shows too.
    for (const FloatCase& c : kFloatCases) {
        for (int lane = 0; lane < 4; ++lane) {
            alignas(16) float in[4] = {7.0f, 7.0f, 7.0f, 7.0f};
            in[lane] = c.in;
            const __m128i out = _mm_cvtps_epi32(_mm_load_ps(in)), engine = qn::CvtPsEpi32(_mm_load_ps(in));
            Expect("_mm_cvtps_epi32", c.in, Lane(out, lane), c.rounded);
            Expect("_mm_cvtps_epi32 (other lane)", 7.0, Lane(out, (lane + 1) % 4), 7);
            Expect("CvtPsEpi32", c.in, Lane(engine, lane), c.rounded);
            Expect("CvtPsEpi32 (other lane)", 7.0, Lane(engine, (lane + 1) % 4), 7);
        }
    }
    for (const DoubleCase& c : kDoubleCases) {
        for (int lane = 0; lane < 2; ++lane) {
            const __m128d in = lane == 0 ? _mm_set_pd(7.0, c.in) : _mm_set_pd(c.in, 7.0);
            const __m128i rounded = _mm_cvtpd_epi32(in), truncated = _mm_cvttpd_epi32(in);
            Expect("_mm_cvtpd_epi32", c.in, Lane(rounded, lane), c.rounded);
            Expect("_mm_cvttpd_epi32", c.in, Lane(truncated, lane), c.truncated);
            Expect("_mm_cvtpd_epi32 (other lane)", 7.0, Lane(rounded, 1 - lane), 7);
            Expect("_mm_cvtpd_epi32 (upper half)", 0.0, Lane(rounded, 2) | Lane(rounded, 3), 0);
            Expect("_mm_cvttpd_epi32 (upper half)", 0.0, Lane(truncated, 2) | Lane(truncated, 3), 0);
            const __m128i engineRounded = qn::CvtPdEpi32(in), engineTruncated = qn::CvttPdEpi32(in);
            Expect("CvtPdEpi32", c.in, Lane(engineRounded, lane), c.rounded);
            Expect("CvttPdEpi32", c.in, Lane(engineTruncated, lane), c.truncated);
            Expect("CvtPdEpi32 (other lane)", 7.0, Lane(engineRounded, 1 - lane), 7);
            Expect("CvttPdEpi32 (other lane)", 7.0, Lane(engineTruncated, 1 - lane), 7);
            Expect("CvtPdEpi32 (upper half)", 0.0, Lane(engineRounded, 2) | Lane(engineRounded, 3), 0);
            Expect("CvttPdEpi32 (upper half)", 0.0, Lane(engineTruncated, 2) | Lane(engineTruncated, 3), 0);
        }
        Expect("CvtSdSi32", c.in, qn::CvtSdSi32(c.in), c.rounded);
        Expect("_mm_cvtsd_si32", c.in, _mm_cvtsd_si32(_mm_set_sd(c.in)), c.rounded);
        Expect("_mm_cvtsi128_si32 of _mm_cvttpd_epi32", c.in, Lane0(_mm_cvttpd_epi32(_mm_set_sd(c.in))), c.truncated);
    }
    if (failures == 0) std::printf("all conversions as x86 gives them, the intrinsics and the engine's forms\n");
    return failures == 0 ? 0 : 1;
}
