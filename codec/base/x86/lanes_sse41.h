// Four int32 lanes in a 128-bit vector and the core's primitives lane by
// lane, for the vector files compiled for SSE4.1 (see mdct_sse41.cpp);
// everything here has internal linkage, so
// no code compiled for the vector target is shared with other files.
#pragma once
#include <immintrin.h>
#include <stdint.h>

#include "base/x86/lanes_common.h"

namespace mp3 {

namespace {

typedef int32_t V4 __attribute__((vector_size(16)));
typedef uint32_t U4 __attribute__((vector_size(16)));

// sat_abs lane by lane: |a|, -2^31 giving 2^31 - 1 (the absolute value
// gives 2^31 as unsigned, which the unsigned minimum takes down).
inline V4 sat_abs_v(V4 a) {
    return (V4)_mm_min_epu32(_mm_abs_epi32((__m128i)a), _mm_set1_epi32(0x7FFFFFFF));
}

struct LaneOps : LaneCommon<LaneOps, V4, U4, 4> {
    using L = V4;
    // sat_abs lane by lane.
    static L abs(L a) { return sat_abs_v(a); }
    // Some lane nonzero.
    static bool any(L a) { return !_mm_testz_si128((__m128i)a, (__m128i)a); }
    // The lanes in reverse order.
    static L reverse(L a) { return (L)_mm_shuffle_epi32((__m128i)a, 0x1B); }
    // |a| read as unsigned (-2^31 gives 2^31), and the unsigned maximum.
    static L abs_u(L a) { return (L)_mm_abs_epi32((__m128i)a); }
    static L max_u(L a, L b) { return (L)_mm_max_epu32((__m128i)a, (__m128i)b); }
    // The largest lane as unsigned.
    static uint32_t max_u_lanes(L a) {
        __m128i m = _mm_max_epu32((__m128i)a, _mm_shuffle_epi32((__m128i)a, 0x4E));
        m = _mm_max_epu32(m, _mm_shuffle_epi32(m, 0xB1));
        return (uint32_t)_mm_cvtsi128_si32(m);
    }
    // Lanes [0, left) from p, the others 0, in one or two loads (0 < left < 4).
    static L load_tail(const int32_t* p, int32_t left) {
        if (left == 1) return (L)_mm_cvtsi32_si128(p[0]);
        const __m128i two = _mm_loadl_epi64((const __m128i*)p);
        return (L)(left == 2 ? two : _mm_insert_epi32(two, p[2], 2));
    }
    // The 16-bit multiplies of mul_q31 (LaneCommon::mul), as
    // LaneOps8::product (lanes_avx2.h) on four lanes.
    static L product(L abs_a, L hi, L cross) {
        const __m128i A = (__m128i)abs_a, b_hi = (__m128i)hi, b_x = (__m128i)cross;
        const __m128i a_x = _mm_mullo_epi16(A, _mm_set1_epi32(0x00020001));  // [al, 2 ah]
        const L hh = (L)_mm_madd_epi16(A, b_hi);
        const U4 x = (U4)_mm_mulhi_epu16(a_x, b_x);
        return hh + hh + (L)(x >> 16) + (L)(x & 0xFFFFu);
    }
    static L sign(L p, L s) { return (L)_mm_sign_epi32((__m128i)p, (__m128i)s); }
};

}  // namespace

}  // namespace mp3
