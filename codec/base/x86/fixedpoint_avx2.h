// Vector forms of fixed-point primitives (fixedpoint.h), four int32 lanes in
// a 128-bit vector, each giving exactly the bits of its scalar form.
//
// For files compiled for AVX2 only; everything has internal linkage, so no code compiled for the vector
// target is shared with other files.
#pragma once
#include <immintrin.h>
#include <stdint.h>

namespace mp3 {

namespace {

// pow34_table packed for one gather: entry i = table[i] << 16 | (table[i+1]
// - table[i]), both halves within 0..32767 (the table rises).
struct Pow34Packed {
    int32_t e[64];
    explicit Pow34Packed(const int16_t* table) {
        for (int i = 0; i < 64; ++i) e[i] = (int32_t)table[i] << 16 | (table[i + 1] - table[i]);
    }
};

// pow34 lane by lane for 0 <= a < 2^31: s is the redundant-sign-bit count
// with its two low bits cleared, found by comparing against 2^27, 2^23, ...,
// 2^3 (s counts the thresholds a lies below, times 4); then the table
// interpolation at a << s and the shift by 3s/4.  a = 0 lands on table[0] = 0.
inline __m128i pow34_x4(__m128i a, const Pow34Packed& t) {
    __m128i below = _mm_setzero_si128();
    for (int k = 27; k > 0; k -= 4) below = _mm_sub_epi32(below, _mm_cmpgt_epi32(_mm_set1_epi32(1 << k), a));
    const __m128i s = _mm_slli_epi32(below, 2);
    const __m128i x = _mm_sllv_epi32(a, s);
    const __m128i e = _mm_i32gather_epi32(t.e, _mm_srli_epi32(x, 25), 4);
    const __m128i f = _mm_and_si128(_mm_srli_epi32(x, 10), _mm_set1_epi32(0x7FFF));
    // (table[i+1] - table[i]) * f from the low halves (the high half of f is 0).
    const __m128i df = _mm_madd_epi16(e, f);
    const __m128i v = _mm_add_epi32(_mm_and_si128(e, _mm_set1_epi32((int32_t)0xFFFF0000)), _mm_add_epi32(df, df));
    return _mm_srav_epi32(v, _mm_sub_epi32(s, below));  // 3s/4 = s - s/4
}

// pow34_block lane by lane: +-pow34(sat_abs(x) >> 2) with the sign of x.
inline __m128i pow34_signed_x4(__m128i x, const Pow34Packed& t) {
    const __m128i a = _mm_srli_epi32(_mm_min_epu32(_mm_abs_epi32(x), _mm_set1_epi32(INT32_MAX)), 2);
    return _mm_sign_epi32(pow34_x4(a, t), x);
}

}  // namespace

}  // namespace mp3
