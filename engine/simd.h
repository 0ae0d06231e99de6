// The vector vocabulary of the renderer's batched forms: int32 lanes turned
// into doubles half by half, and the products and sums that need more than 32
// bits formed in double, where they are exact. SSE2 forms of four lanes (every
// x86-64 processor has them, and WebAssembly's SIMD128 emulates them exactly)
// and, on x86 alone, AVX2 forms of eight, compiled for AVX2 by attribute so
// that one build runs on processors with and without it.
#pragma once

#include <cstdint>
#include <climits>

#if !defined(__SSE2__)
#error "the renderer's batched forms need SSE2, which every x86-64 processor has (WebAssembly: -msse2 -msimd128)"
#endif
#include <immintrin.h>

// Whether the AVX2 forms are built: on x86 only. Where they are not, UseAvx2()
// is false and the four-lane forms serve.
#if defined(__x86_64__) || defined(__i386__)
#define QN_AVX2_FORMS 1
#else
#define QN_AVX2_FORMS 0
#endif

// A function of AVX2 forms, called only where UseAvx2() holds; the inline
// form for the helpers such a function is built from.
#define QN_AVX2 __attribute__((target("avx2")))
#define QN_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace qn {

//----------------------------------------------------------------------------------
// Conversions to int32, with x86's value 0x80000000 for NaN and out of range
//----------------------------------------------------------------------------------
// On x86 the instructions themselves. WebAssembly has no such conversions and
// its compiler emulates each intrinsic lane by lane through lrint and a range
// test; there the same values come from SIMD128: round (or not), convert with
// saturation, and put 0x80000000 where the value was NaN or out of range.
// tests/engine/conversions_check.cpp pins both forms.
#if defined(__wasm_simd128__)
// The int32 lanes of the two doubles of x (taken as whole numbers), 0x80000000
// where `fits` is false, zero above.
inline __m128i Int32OfPd(v128_t x, v128_t fits) {
    const v128_t misfit = wasm_i32x4_shuffle(wasm_v128_not(fits), wasm_i32x4_const_splat(0), 0, 2, 4, 4);
    return (__m128i)wasm_v128_bitselect(wasm_i32x4_const_splat(INT32_MIN), wasm_i32x4_trunc_sat_f64x2_zero(x), misfit);
}
inline __m128i CvtPsEpi32(__m128 v) {   // to nearest, halves to even
    const v128_t r = wasm_f32x4_nearest((v128_t)v);
    const v128_t fits = wasm_v128_and(wasm_f32x4_ge(r, wasm_f32x4_const_splat(-2147483648.0f)),
                                      wasm_f32x4_lt(r, wasm_f32x4_const_splat(2147483648.0f)));
    return (__m128i)wasm_v128_bitselect(wasm_i32x4_trunc_sat_f32x4(r), wasm_i32x4_const_splat(INT32_MIN), fits);
}
inline __m128i CvtPdEpi32(__m128d v) {  // to nearest, halves to even; lanes 2 and 3 zero
    const v128_t r = wasm_f64x2_nearest((v128_t)v);
    return Int32OfPd(r, wasm_v128_and(wasm_f64x2_ge(r, wasm_f64x2_const_splat(-2147483648.0)),
                                      wasm_f64x2_le(r, wasm_f64x2_const_splat(2147483647.0))));
}
inline __m128i CvttPdEpi32(__m128d v) { // toward zero; lanes 2 and 3 zero
    const v128_t x = (v128_t)v;
    return Int32OfPd(x, wasm_v128_and(wasm_f64x2_gt(x, wasm_f64x2_const_splat(-2147483649.0)),
                                      wasm_f64x2_lt(x, wasm_f64x2_const_splat(2147483648.0))));
}
inline int32_t CvtSdSi32(double v) { return _mm_cvtsi128_si32(CvtPdEpi32(_mm_set_sd(v))); }
#else
inline __m128i CvtPsEpi32(__m128 v) { return _mm_cvtps_epi32(v); }
inline __m128i CvtPdEpi32(__m128d v) { return _mm_cvtpd_epi32(v); }
inline __m128i CvttPdEpi32(__m128d v) { return _mm_cvttpd_epi32(v); }
inline int32_t CvtSdSi32(double v) { return _mm_cvtsd_si32(_mm_set_sd(v)); }
#endif

//----------------------------------------------------------------------------------
// Four lanes (SSE2)
//----------------------------------------------------------------------------------

// Low two lanes of v as doubles, and the high two.
inline __m128d LowPd(__m128i v) { return _mm_cvtepi32_pd(v); }
inline __m128d HighPd(__m128i v) { return _mm_cvtepi32_pd(_mm_unpackhi_epi64(v, v)); }

// trunc(v · scale) of four int32 lanes whose product with `by` needs more than
// 32 bits: in double the product is exact (at most 53 bits) and scale is a
// power of two, so truncating it is the integer division.
inline __m128i MulDivTrunc(__m128i v, __m128d byLow, __m128d byHigh, __m128d scale) {
    const __m128i lo = CvttPdEpi32(_mm_mul_pd(_mm_mul_pd(LowPd(v), byLow), scale));
    const __m128i hi = CvttPdEpi32(_mm_mul_pd(_mm_mul_pd(HighPd(v), byHigh), scale));
    return _mm_unpacklo_epi64(lo, hi);
}

// trunc((a + b) · scale) for int32 lanes whose sum may need 33 bits.
inline __m128i SumDivTrunc(__m128i a, __m128i b, __m128d scale) {
    const __m128i lo = CvttPdEpi32(_mm_mul_pd(_mm_add_pd(LowPd(a), LowPd(b)), scale));
    const __m128i hi = CvttPdEpi32(_mm_mul_pd(_mm_add_pd(HighPd(a), HighPd(b)), scale));
    return _mm_unpacklo_epi64(lo, hi);
}

inline __m128i Abs32(__m128i v) {
    const __m128i sign = _mm_srai_epi32(v, 31);
    return _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
}

inline __m128i Half32(__m128i v) {       // v div 2, toward zero
    return _mm_srai_epi32(_mm_add_epi32(v, _mm_srli_epi32(v, 31)), 1);
}

#if QN_AVX2_FORMS
//----------------------------------------------------------------------------------
// Eight lanes (AVX2)
//----------------------------------------------------------------------------------

QN_AVX2_INLINE __m256i Load8(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
QN_AVX2_INLINE void Store8(int32_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Four doubles of the low and the high half of eight int32 lanes.
QN_AVX2_INLINE __m256d Low4(__m256i v) { return _mm256_cvtepi32_pd(_mm256_castsi256_si128(v)); }
QN_AVX2_INLINE __m256d High4(__m256i v) { return _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)); }

// The same of eight float lanes.
QN_AVX2_INLINE __m256d LowPd4(__m256 v) { return _mm256_cvtps_pd(_mm256_castps256_ps128(v)); }
QN_AVX2_INLINE __m256d HighPd4(__m256 v) { return _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)); }

// MulDivTrunc and SumDivTrunc of eight lanes.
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
#endif // QN_AVX2_FORMS

} // namespace qn
