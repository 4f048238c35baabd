// Four int32 lanes in a 128-bit vector and the core's primitives lane by
// lane, for the vector files compiled for SSE4.1 (see mdct_sse41.cpp);
// everything here has internal linkage, so
// no code compiled for the vector target is shared with other files.
#pragma once
#include <immintrin.h>
#include <stdint.h>

namespace mp3 {

namespace {

typedef int32_t V4 __attribute__((vector_size(16)));
typedef uint32_t U4 __attribute__((vector_size(16)));

// sat_abs lane by lane: |a|, -2^31 giving 2^31 - 1 (the absolute value
// gives 2^31 as unsigned, which the unsigned minimum takes down).
inline V4 sat_abs_v(V4 a) {
    return (V4)_mm_min_epu32(_mm_abs_epi32((__m128i)a), _mm_set1_epi32(0x7FFFFFFF));
}

struct LaneOps {
    using L = V4;
    static L splat(int32_t c) { return L{c, c, c, c}; }
    // mul_q31 lane by lane: the same 16-bit partial products, truncation
    // toward zero and sign.
    static L mul(L a, L b) {
        // ah bh (both below 2^15, the upper 16 bits of their lanes 0) is
        // one multiply-add of 16-bit halves; the sign goes on by the sign
        // of a ^ b, with 1 or'ed in so that it is never 0 (the negation of
        // -2^31 is -2^31 either way).
        const L A = sat_abs_v(a), B = sat_abs_v(b);
        const L ah = A >> 16, al = A & 0xFFFF, bh = B >> 16, bl = B & 0xFFFF;
        const L hh = (L)_mm_madd_epi16((__m128i)ah, (__m128i)bh);
        const L p = 2 * hh + ((ah * bl) >> 15) + ((al * bh) >> 15);
        return (L)_mm_sign_epi32((__m128i)p, (__m128i)((a ^ b) | 1));
    }
    // Division by 2 rounding toward zero.
    static L half(L v) { return (L)((U4)v + ((U4)v >> 31)) >> 1; }
};

}  // namespace

}  // namespace mp3
