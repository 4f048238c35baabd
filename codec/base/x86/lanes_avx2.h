// Eight int32 lanes in a 256-bit vector and the core's primitives lane by
// lane, for the vector files compiled for AVX2 (see mdct_avx2.cpp); the
// operations of lanes_sse41.h on twice the lanes.  Everything here has
// internal linkage, so no code compiled for AVX2 is shared with other files.
#pragma once
#include <immintrin.h>
#include <stdint.h>

#include "base/x86/lanes_common.h"

namespace mp3 {

namespace {

typedef int32_t V8 __attribute__((vector_size(32)));
typedef uint32_t U8 __attribute__((vector_size(32)));

// sat_abs lane by lane: |a|, -2^31 giving 2^31 - 1 (the absolute value
// gives 2^31 as unsigned, which the unsigned minimum takes down).
inline V8 sat_abs_v8(V8 a) {
    return (V8)_mm256_min_epu32(_mm256_abs_epi32((__m256i)a), _mm256_set1_epi32(0x7FFFFFFF));
}

struct LaneOps8 : LaneCommon<LaneOps8, V8, U8, 8> {
    using L = V8;
    // sat_abs lane by lane.
    static L abs(L a) { return sat_abs_v8(a); }
    // Some lane nonzero.
    static bool any(L a) { return !_mm256_testz_si256((__m256i)a, (__m256i)a); }
    // The lanes in reverse order.
    static L reverse(L a) { return (L)_mm256_permutevar8x32_epi32((__m256i)a, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)); }
    // |a| read as unsigned (-2^31 gives 2^31), and the unsigned maximum.
    static L abs_u(L a) { return (L)_mm256_abs_epi32((__m256i)a); }
    static L max_u(L a, L b) { return (L)_mm256_max_epu32((__m256i)a, (__m256i)b); }
    // The largest lane as unsigned.
    static uint32_t max_u_lanes(L a) {
        __m128i m = _mm_max_epu32(_mm256_castsi256_si128((__m256i)a), _mm256_extracti128_si256((__m256i)a, 1));
        m = _mm_max_epu32(m, _mm_shuffle_epi32(m, 0x4E));
        m = _mm_max_epu32(m, _mm_shuffle_epi32(m, 0xB1));
        return (uint32_t)_mm_cvtsi128_si32(m);
    }
    // Lanes [0, left) from p, the others 0, in one masked load (0 < left < 8).
    static L load_tail(const int32_t* p, int32_t left) { return (L)_mm256_maskload_epi32(p, (__m256i)tail_mask(left)); }
    // The 16-bit multiplies of mul_q31 (LaneCommon::mul): the same partial
    // products, truncation toward zero and sign as the scalar form.  With A = |a| = ah 2^16 + al
    // and B = |b| = bh 2^16 + bl (sat_abs, so ah, bh < 2^15), mul_q31 is
    // 2 ah bh + floor(ah bl / 2^15) + floor(al bh / 2^15) with the sign of
    // a ^ b.  ah bh is one multiply-add of A against [0, bh] (16-bit halves,
    // low first); the two cross terms are one unsigned high multiply of
    // [al, 2 ah] (2 ah < 2^16) by [2 bh, bl]: floor(al 2 bh / 2^16) in the
    // low half, floor(2 ah bl / 2^16) in the high one, each below 2^16 and
    // added as unsigned halves.
    static L product(L abs_a, L hi, L cross) {
        const __m256i A = (__m256i)abs_a, b_hi = (__m256i)hi, b_x = (__m256i)cross;
        const __m256i a_x = _mm256_mullo_epi16(A, _mm256_set1_epi32(0x00020001));  // [al, 2 ah]
        const L hh = (L)_mm256_madd_epi16(A, b_hi);
        const U8 x = (U8)_mm256_mulhi_epu16(a_x, b_x);
        return hh + hh + (L)(x >> 16) + (L)(x & 0xFFFFu);
    }
    static L sign(L p, L s) { return (L)_mm256_sign_epi32((__m256i)p, (__m256i)s); }
    // mul_q31(a, a) lane by lane: the two cross terms are equal, so it is
    // 2 (ah ah + floor(al 2 ah / 2^16)), the high multiply of al by 2 ah in
    // the low half (the high half of (A >> 15) & 0xFFFE is 0).
    static L square(L a) {
        const __m256i A = (__m256i)sat_abs_v8(a);
        const L hh = (L)_mm256_madd_epi16(A, _mm256_and_si256(A, _mm256_set1_epi32((int32_t)0xFFFF0000)));
        const L x = (L)_mm256_mulhi_epu16(A, _mm256_and_si256(_mm256_srli_epi32(A, 15), _mm256_set1_epi32(0xFFFE)));
        const L p = hh + x;
        return p + p;
    }
};

// 8x8 transpose of int32: row r of the input in r[i], column i out.
inline void transpose8(__m256i* r) {
    __m256i t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}

}  // namespace

}  // namespace mp3
