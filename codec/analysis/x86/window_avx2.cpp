// Windowing and folding of one filterbank time slot (polyphase_window),
// sixteen phases and two taps per step in AVX2 (the file is compiled for it,
// codec/CMakeLists.txt), with the bits of the plain kernel: each window
// product is s hi + trunc(s lo / 2^15) there, and here
//  - s hi of taps j and j + 1 come summed from one pmaddwd over the
//    interleaved samples and taps (each product below 2^30 in magnitude),
//    the taps interleaved in their table (window_pairs_hi);
//  - trunc(s lo / 2^15) is one unsigned high multiply: floor(|s| 2|lo| /
//    2^16) = floor(|s| |lo| / 2^15) with |s| <= 2^15 and 2|lo| < 2^16 as
//    unsigned 16-bit values (window_taps_lo2; a quotient below 2^15), then
//    the signs of s and lo (psignw, which gives 0 where either is 0, as the
//    product is); the two taps' terms are summed by pmaddwd against ones.
// The sums are exact and wrap alike, so their order does not matter.  The
// 16-bit unpacks work within each 128-bit half, so an accumulator pair
// holds phases r..r+3, r+8..r+11 and r+4..r+7, r+12..r+15; the halves are
// put back in order once, at the end, and folded in registers.  Like the
// other vector files this one includes no header with inline functions of
// the core.
#include <immintrin.h>
#include <stdint.h>

#include "analysis/analysis_tables.h"
#include "base/x86/dsp_x86.h"

namespace mp3 {

namespace {

// trunc(s lo / 2^15) of sixteen lanes, in 16 bits, from lo2 = 2 |lo|.
inline __m256i low_term(__m256i s, __m256i lo, __m256i lo2) {
    const __m256i f = _mm256_mulhi_epu16(_mm256_abs_epi16(s), lo2);
    return _mm256_sign_epi16(_mm256_sign_epi16(f, s), lo);
}

}  // namespace

__attribute__((force_align_arg_pointer)) void polyphase_window_avx2(const int16_t* x, int32_t* y) {
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i acc[8];
    for (int v = 0; v < 8; ++v) acc[v] = _mm256_setzero_si256();
    for (int j = 0; j < 8; j += 2) {
        const int16_t* x0 = x + 448 - 64 * j;  // tap j; tap j + 1 meets the 64 samples before
        const int16_t* x1 = x0 - 64;
        const int16_t* hi = window_pairs_hi + 64 * j;  // 128 entries per tap pair
        const int16_t* lo = window_taps_lo + 64 * j;
        const uint16_t* lo2 = window_taps_lo2 + 64 * j;
        for (int r = 0; r < 64; r += 16) {
            const __m256i s0 = _mm256_loadu_si256((const __m256i*)(x0 + r));
            const __m256i s1 = _mm256_loadu_si256((const __m256i*)(x1 + r));
            const __m256i h_lo = _mm256_loadu_si256((const __m256i*)(hi + 2 * r));
            const __m256i h_hi = _mm256_loadu_si256((const __m256i*)(hi + 2 * r + 16));
            const __m256i t0 = low_term(s0, _mm256_loadu_si256((const __m256i*)(lo + r)),
                                        _mm256_loadu_si256((const __m256i*)(lo2 + r)));
            const __m256i t1 = low_term(s1, _mm256_loadu_si256((const __m256i*)(lo + 64 + r)),
                                        _mm256_loadu_si256((const __m256i*)(lo2 + 64 + r)));
            const __m256i p0 = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(s0, s1), h_lo),
                                                _mm256_madd_epi16(_mm256_unpacklo_epi16(t0, t1), ones));
            const __m256i p1 = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(s0, s1), h_hi),
                                                _mm256_madd_epi16(_mm256_unpackhi_epi16(t0, t1), ones));
            acc[r / 8] = _mm256_add_epi32(acc[r / 8], p0);
            acc[r / 8 + 1] = _mm256_add_epi32(acc[r / 8 + 1], p1);
        }
    }
    // The accumulators' halves in phase order: Z[q] = zr[8q .. 8q + 7], zr
    // as the plain kernel's (its z).
    __m256i Z[8];
    for (int q = 0; q < 4; ++q) {
        Z[2 * q] = _mm256_permute2x128_si256(acc[2 * q], acc[2 * q + 1], 0x20);
        Z[2 * q + 1] = _mm256_permute2x128_si256(acc[2 * q], acc[2 * q + 1], 0x31);
    }
    // Folding, eight inputs per step, in registers: y[k] = zr[47 - k] +
    // zr[47 + k] for k = 1..16, zr[47 - k] - zr[k - 17] for k = 17..31, y[0] =
    // zr[47] (the plain kernel's sums; k = 24 is written twice with the same
    // value).  from7 gives the run zr[8q + 7 .. 8q + 14] of Z[q], Z[q + 1]: one
    // 128-bit permute and a byte alignment within each half.
    const __m256i rev = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    const auto from7 = [](__m256i a, __m256i b) {
        return _mm256_alignr_epi8(b, _mm256_permute2x128_si256(a, b, 0x21), 12);
    };
    y[0] = _mm256_extract_epi32(Z[5], 7);
    _mm256_storeu_si256((__m256i*)(y + 1), _mm256_add_epi32(_mm256_permutevar8x32_epi32(from7(Z[4], Z[5]), rev), Z[6]));
    _mm256_storeu_si256((__m256i*)(y + 9), _mm256_add_epi32(_mm256_permutevar8x32_epi32(from7(Z[3], Z[4]), rev), Z[7]));
    _mm256_storeu_si256((__m256i*)(y + 17), _mm256_sub_epi32(_mm256_permutevar8x32_epi32(from7(Z[2], Z[3]), rev), Z[0]));
    _mm256_storeu_si256((__m256i*)(y + 24), _mm256_sub_epi32(_mm256_permutevar8x32_epi32(Z[2], rev), from7(Z[0], Z[1])));
}

}  // namespace mp3
