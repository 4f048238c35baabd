// The trial quantization's SSE2 steps (quantize_segments, base/dsp.h),
// shared by the files compiled for SSE2 and for AVX2: the magnitudes of four
// lines from 16-bit partial products, their signs and the pair entries.
// Include only from those vector files; everything here has internal
// linkage.
#pragma once
#include <emmintrin.h>
#include <stdint.h>
#include <string.h>

#include "base/dsp.h"

namespace mp3 {

namespace {

// Multiplier of a segment split for the 16-bit partial products of mul_q31:
// m1 holds (2 mh, ml) in the (low, high) halves of each lane (2 mh < 2^16
// for m < 2^31), m2 (0, mh).
struct Mul {
    __m128i m1, m2;
    explicit Mul(int32_t m) {
        const int32_t mh = m >> 16, ml = m & 0xFFFF;
        m1 = _mm_set1_epi32((int32_t)(((uint32_t)ml << 16) | (uint32_t)(2 * mh)));
        m2 = _mm_set1_epi32((int32_t)((uint32_t)mh << 16));
    }
};

// a with the high half of each lane doubled: (al, 2 ah) for a < 2^31.
inline __m128i double_high(__m128i a) { return _mm_add_epi32(a, _mm_and_si128(a, _mm_set1_epi32((int32_t)0xFFFF0000))); }

// Magnitudes of four lines from a = 16 |xr_pow| < 2^31.  With m >= 0,
// mul_q31(a, m) = 2 ah mh + (ah ml >> 15) + (al mh >> 15) needs no sign
// handling.  Each cross product is below 2^31, and x y >> 15 = (x 2y) >> 16
// for 2y < 2^16: one pmulhuw of (al, 2 ah) against (2 mh, ml) gives both
// in 16 bits.  ah mh comes from pmaddwd against (0, mh).  Then
// |ix| = max(0, (t - 387) >> 12).
inline __m128i magnitudes(__m128i a, const Mul& m) {
    const __m128i s = _mm_mulhi_epu16(double_high(a), m.m1);
    const __m128i cross = _mm_add_epi32(_mm_and_si128(s, _mm_set1_epi32(0xFFFF)), _mm_srli_epi32(s, 16));
    const __m128i hh = _mm_madd_epi16(a, m.m2);
    const __m128i t = _mm_add_epi32(_mm_add_epi32(hh, hh), cross);
    const __m128i q = _mm_srai_epi32(_mm_sub_epi32(t, _mm_set1_epi32(387)), 12);
    return _mm_andnot_si128(_mm_srai_epi32(q, 31), q);
}

// ix from magnitudes and the signs of xr_pow.
inline __m128i with_sign(__m128i q, __m128i x) {
    const __m128i sign = _mm_srai_epi32(x, 31);
    return _mm_sub_epi32(_mm_xor_si128(q, sign), sign);
}

// Pair entries of eight magnitudes (at most 8191) given as 16-bit values:
// 16 min(a, 15) + min(b, 15) per pair, in the low four bytes of the result.
inline uint32_t pair_entries(__m128i q16) {
    const __m128i c = _mm_min_epi16(q16, _mm_set1_epi16(15));
    const __m128i p = _mm_madd_epi16(c, _mm_set1_epi32((1 << 16) | 16));
    const __m128i p16 = _mm_packs_epi32(p, p);
    return (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(p16, p16));
}

// Lines [j, end) of a QUANT_VECTOR segment (end - j even), eight, four and
// two at a time: ix (when store_ix is set) and the pair entries.
inline void quantize_run(const int32_t* xr_pow, const int32_t* a16, int32_t* ix, uint8_t* pairs, int32_t j,
                         int32_t end, const Mul& m, int32_t store_ix) {
    const __m128i zero = _mm_setzero_si128();
    for (; j + 8 <= end; j += 8) {
        const __m128i q0 = magnitudes(_mm_loadu_si128((const __m128i*)(a16 + j)), m);
        const __m128i q1 = magnitudes(_mm_loadu_si128((const __m128i*)(a16 + j + 4)), m);
        if (store_ix) {
            _mm_storeu_si128((__m128i*)(ix + j), with_sign(q0, _mm_loadu_si128((const __m128i*)(xr_pow + j))));
            _mm_storeu_si128((__m128i*)(ix + j + 4),
                             with_sign(q1, _mm_loadu_si128((const __m128i*)(xr_pow + j + 4))));
        }
        const __m128i q16 = _mm_packs_epi32(q0, q1);
        const uint32_t p = pair_entries(q16);
        memcpy(pairs + (j >> 1), &p, 4);
    }
    if (j + 4 <= end) {
        const __m128i q = magnitudes(_mm_loadu_si128((const __m128i*)(a16 + j)), m);
        if (store_ix) _mm_storeu_si128((__m128i*)(ix + j), with_sign(q, _mm_loadu_si128((const __m128i*)(xr_pow + j))));
        const __m128i q16 = _mm_packs_epi32(q, zero);
        const uint16_t p = (uint16_t)pair_entries(q16);
        memcpy(pairs + (j >> 1), &p, 2);
        j += 4;
    }
    if (j < end) {  // two lines left: the upper lanes are 0 and stay out of ix
        const __m128i q = magnitudes(_mm_loadl_epi64((const __m128i*)(a16 + j)), m);
        if (store_ix) _mm_storel_epi64((__m128i*)(ix + j), with_sign(q, _mm_loadl_epi64((const __m128i*)(xr_pow + j))));
        const __m128i q16 = _mm_packs_epi32(q, zero);
        pairs[j >> 1] = (uint8_t)pair_entries(q16);
    }
}

// A QUANT_ZERO segment [start, end): zeros in ix (when store_ix is set) and
// in the pair entries.
inline void clear_segment(int32_t* ix, uint8_t* pairs, int32_t start, int32_t end, int32_t store_ix) {
    const __m128i zero = _mm_setzero_si128();
    if (store_ix) {
        int32_t j = start;
        for (; j + 4 <= end; j += 4) _mm_storeu_si128((__m128i*)(ix + j), zero);
        if (j < end) _mm_storel_epi64((__m128i*)(ix + j), zero);
    }
    if (end > start) memset(pairs + (start >> 1), 0, (size_t)((end - start) >> 1));
}

}  // namespace

}  // namespace mp3
