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
    // mul_q31 lane by lane: the same partial products, truncation toward
    // zero and sign, from 16-bit multiplies.  With A = |a| = ah 2^16 + al
    // and B = |b| = bh 2^16 + bl (sat_abs, so ah, bh < 2^15), mul_q31 is
    // 2 ah bh + floor(ah bl / 2^15) + floor(al bh / 2^15) with the sign of
    // a ^ b.  ah bh is one multiply-add of A against [0, bh] (16-bit halves,
    // low first); the two cross terms are one unsigned high multiply of
    // [al, 2 ah] (2 ah < 2^16) by [2 bh, bl]: floor(al 2 bh / 2^16) in the
    // low half, floor(2 ah bl / 2^16) in the high one, each below 2^16 and
    // added as unsigned halves.
    static L product(__m256i A, __m256i b_hi, __m256i b_x) {
        const __m256i a_x = _mm256_mullo_epi16(A, _mm256_set1_epi32(0x00020001));  // [al, 2 ah]
        const L hh = (L)_mm256_madd_epi16(A, b_hi);
        const U8 x = (U8)_mm256_mulhi_epu16(a_x, b_x);
        return hh + hh + (L)(x >> 16) + (L)(x & 0xFFFFu);
    }
    // The sign goes on by the sign of a ^ b, with 1 or'ed in so that it is
    // never 0 (the negation of -2^31 is -2^31 either way).
    static L mul(L a, L b) {
        const U8 B = (U8)sat_abs_v8(b);
        const L p = product((__m256i)sat_abs_v8(a), (__m256i)(B & 0xFFFF0000u), (__m256i)((B << 16) | ((B >> 15) & 0xFFFEu)));
        return (L)_mm256_sign_epi32((__m256i)p, (__m256i)((a ^ b) | 1));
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
        const L p = product((__m256i)sat_abs_v8(a), _mm256_set1_epi32((int32_t)h[0]), _mm256_set1_epi32((int32_t)h[1]));
        const L r = (L)_mm256_sign_epi32((__m256i)p, (__m256i)a);
        return neg ? -r : r;
    }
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
