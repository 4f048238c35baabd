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
    // mul_q31 lane by lane from 16-bit multiplies, as LaneOps8::mul
    // (lanes_avx2.h) on four lanes.
    static L product(__m128i A, __m128i b_hi, __m128i b_x) {
        const __m128i a_x = _mm_mullo_epi16(A, _mm_set1_epi32(0x00020001));  // [al, 2 ah]
        const L hh = (L)_mm_madd_epi16(A, b_hi);
        const U4 x = (U4)_mm_mulhi_epu16(a_x, b_x);
        return hh + hh + (L)(x >> 16) + (L)(x & 0xFFFFu);
    }
    // The sign goes on by the sign of a ^ b, with 1 or'ed in so that it is
    // never 0 (the negation of -2^31 is -2^31 either way).
    static L mul(L a, L b) {
        const U4 B = (U4)sat_abs_v(b);
        const L p = product((__m128i)sat_abs_v(a), (__m128i)(B & 0xFFFF0000u), (__m128i)((B << 16) | ((B >> 15) & 0xFFFEu)));
        return (L)_mm_sign_epi32((__m128i)p, (__m128i)((a ^ b) | 1));
    }
    // mul_q31(a, c) lane by lane for a constant c, whose halves are formed
    // once in scalar code (folded away when c is known at compile time); the
    // sign of a alone where c >= 0 (a = 0 gives a zero product anyway).
    static L mulc(L a, int32_t c) {
        const uint32_t m = (uint32_t)(c >> 31);
        uint32_t B = ((uint32_t)c ^ m) - m;
        B -= B >> 31;
        const uint32_t h[2] = {B & 0xFFFF0000u, (B << 16) | ((B >> 15) & 0xFFFEu)};
        return mul_halves(a, h, c < 0);
    }
    // mulc with the constant's halves from a table: h[0] = B & 0xFFFF0000,
    // h[1] = (B & 0xFFFF) 2^16 + 2 (B >> 16) for B = |c|, neg = c < 0.
    static L mul_halves(L a, const uint32_t* h, bool neg) {
        const L p = product((__m128i)sat_abs_v(a), _mm_set1_epi32((int32_t)h[0]), _mm_set1_epi32((int32_t)h[1]));
        const L r = (L)_mm_sign_epi32((__m128i)p, (__m128i)a);
        return neg ? -r : r;
    }
    // Division by 2 rounding toward zero.
    static L half(L v) { return (L)((U4)v + ((U4)v >> 31)) >> 1; }
};

}  // namespace

}  // namespace mp3
