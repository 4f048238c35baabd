// Eight int32 lanes in a 256-bit vector and the core's primitives lane by
// lane, for the vector files compiled for AVX2 (see mdct_avx2.cpp); the
// operations of lanes_sse41.h on twice the lanes.  Everything here has
// internal linkage, so no code compiled for AVX2 is shared with other files.
#pragma once
#include <immintrin.h>
#include <stdint.h>

namespace mp3 {

namespace {

typedef int32_t V8 __attribute__((vector_size(32)));
typedef uint32_t U8 __attribute__((vector_size(32)));

// sat_abs lane by lane: |a|, -2^31 giving 2^31 - 1 (the absolute value
// gives 2^31 as unsigned, which the unsigned minimum takes down).
inline V8 sat_abs_v8(V8 a) {
    return (V8)_mm256_min_epu32(_mm256_abs_epi32((__m256i)a), _mm256_set1_epi32(0x7FFFFFFF));
}

struct LaneOps8 {
    using L = V8;
    static L splat(int32_t c) { return L{c, c, c, c, c, c, c, c}; }
    // mul_q31 lane by lane: the same 16-bit partial products, truncation
    // toward zero and sign.
    static L mul(L a, L b) {
        // ah bh (both below 2^15, the upper 16 bits of their lanes 0) is
        // one multiply-add of 16-bit halves; the sign goes on by the sign
        // of a ^ b, with 1 or'ed in so that it is never 0 (the negation of
        // -2^31 is -2^31 either way).
        const L A = sat_abs_v8(a), B = sat_abs_v8(b);
        const L ah = A >> 16, al = A & 0xFFFF, bh = B >> 16, bl = B & 0xFFFF;
        const L hh = (L)_mm256_madd_epi16((__m256i)ah, (__m256i)bh);
        const L p = 2 * hh + ((ah * bl) >> 15) + ((al * bh) >> 15);
        return (L)_mm256_sign_epi32((__m256i)p, (__m256i)((a ^ b) | 1));
    }
    // Division by 2 rounding toward zero.
    static L half(L v) { return (L)((U8)v + ((U8)v >> 31)) >> 1; }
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
