// Attack measure: the FFT magnitudes of bins 50..109 of four frames
// (attack_magnitudes, base/dsp.h), eight bins per step in AVX2 (the file is
// compiled for it, codec/CMakeLists.txt).  Each lane performs the plain
// kernel's operations: the frame's shift, mul_q31 squares, their sat_add,
// and sqrt_q as the table interpolation at the even normalising shift (found
// by comparisons, as pow34_x4 finds its shift), then the shift back.
// Like the other vector files this one includes no header with inline
// functions of the core.
#include <immintrin.h>
#include <stdint.h>

#include "base/x86/dsp_x86.h"
#include "base/x86/lanes_avx2.h"

namespace mp3 {

extern const int16_t sqrt_table[65];  // base/fixedpoint.h

namespace {

inline __m256i as_m(V8 v) { return (__m256i)v; }
inline V8 as_v(__m256i m) { return (V8)m; }

// sqrt_q lane by lane for a >= 0 (0 gives 0): s = norm_shift(a) & ~1 is
// twice the number of the thresholds 2^29, 2^27, ..., 2^1 that a lies below;
// then the interpolation of the table at a << s (entry i = x >> 25, 15-bit
// fraction (x >> 10) & 0x7FFF) and the shift by s / 2.
inline __m256i sqrt_x8(__m256i a, const int32_t* packed) {
    __m256i below = _mm256_setzero_si256();
    for (int k = 29; k > 0; k -= 2) below = _mm256_sub_epi32(below, _mm256_cmpgt_epi32(_mm256_set1_epi32(1 << k), a));
    const __m256i x = _mm256_sllv_epi32(a, _mm256_add_epi32(below, below));
    const __m256i e = _mm256_i32gather_epi32(packed, _mm256_srli_epi32(x, 25), 4);
    const __m256i f = _mm256_and_si256(_mm256_srli_epi32(x, 10), _mm256_set1_epi32(0x7FFF));
    // (table[i+1] - table[i]) * f from the low halves (the high half of f is 0).
    const __m256i df = _mm256_madd_epi16(e, f);
    const __m256i v = _mm256_add_epi32(_mm256_and_si256(e, _mm256_set1_epi32((int32_t)0xFFFF0000)), _mm256_add_epi32(df, df));
    const __m256i r = _mm256_srav_epi32(v, below);
    return _mm256_and_si256(r, _mm256_cmpgt_epi32(a, _mm256_setzero_si256()));
}

}  // namespace

__attribute__((force_align_arg_pointer)) void attack_magnitudes_avx2(const int32_t (*a)[256], int32_t (*mag)[60]) {
    // sqrt_table packed for one gather: table[i] << 16 | (table[i+1] - table[i]).
    int32_t packed[64];
    for (int i = 0; i < 64; ++i) packed[i] = (int32_t)sqrt_table[i] << 16 | (sqrt_table[i + 1] - sqrt_table[i]);
    const __m256i evens_odds = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    for (int f = 0; f < 4; ++f) {
        const int32_t* af = a[f] + 100;
        // The shift that normalises the largest |value| of the 120 (sat_abs).
        __m256i top = _mm256_setzero_si256();
        for (int n = 0; n < 120; n += 8)
            top = _mm256_max_epi32(top, as_m(sat_abs_v8(as_v(_mm256_loadu_si256((const __m256i*)(af + n))))));
        __m128i t = _mm_max_epi32(_mm256_castsi256_si128(top), _mm256_extracti128_si256(top, 1));
        t = _mm_max_epi32(t, _mm_srli_si128(t, 8));
        t = _mm_max_epi32(t, _mm_srli_si128(t, 4));
        const int32_t s = __builtin_clrsb(_mm_cvtsi128_si32(t));
        const __m128i sc = _mm_cvtsi32_si128(s);
        int32_t out[64];
        for (int k = 0; k < 64; k += 8) {  // bins beyond 59 read inside the frame and are dropped
            const __m256i v0 = _mm256_permutevar8x32_epi32(_mm256_loadu_si256((const __m256i*)(af + 2 * k)), evens_odds);
            const __m256i v1 = _mm256_permutevar8x32_epi32(_mm256_loadu_si256((const __m256i*)(af + 2 * k + 8)), evens_odds);
            const V8 re = as_v(_mm256_sll_epi32(_mm256_permute2x128_si256(v0, v1, 0x20), sc));
            const V8 im = as_v(_mm256_sll_epi32(_mm256_permute2x128_si256(v0, v1, 0x31), sc));
            // sat_add of the two squares (both in [0, 2^31 - 1]).
            // The sum may leave 31 bits: formed modulo 2^32, then saturated.
            const U8 sum = (U8)LaneOps8::square(re) + (U8)LaneOps8::square(im);
            const V8 sat = (V8)((sum | (U8)((V8)sum >> 31)) & (U8)LaneOps8::splat(INT32_MAX));
            _mm256_storeu_si256((__m256i*)(out + k), _mm256_sra_epi32(sqrt_x8(as_m(sat), packed), sc));
        }
        for (int k = 0; k < 60; ++k) mag[f][k] = out[k];
    }
}

// Attack measure: the block energies (block_energies, base/dsp.h), sixteen
// samples per step.  The squares come whole from the 16-bit low and high
// products (x^2 <= 2^28 for |x| <= 16384), each shifted on its own as in the
// plain kernel; the order of the plain sums does not matter (no sum leaves
// 31 bits).
void block_energies_avx2(const int16_t* x, int32_t* energy) {
    __m256i e[8];
    for (int b = 0; b < 8; ++b) {
        __m256i acc = _mm256_setzero_si256();
        for (int k = 0; k < 128; k += 16) {
            const __m256i s = _mm256_loadu_si256((const __m256i*)(x + 128 * b + k));
            const __m256i lo = _mm256_mullo_epi16(s, s), hi = _mm256_mulhi_epi16(s, s);
            acc = _mm256_add_epi32(acc, _mm256_srli_epi32(_mm256_unpacklo_epi16(lo, hi), 5));
            acc = _mm256_add_epi32(acc, _mm256_srli_epi32(_mm256_unpackhi_epi16(lo, hi), 5));
        }
        e[b] = acc;
    }
    // Lane sums of the eight accumulators: pairwise horizontal adds, then
    // the two 128-bit halves.
    const __m256i h01 = _mm256_hadd_epi32(e[0], e[1]), h23 = _mm256_hadd_epi32(e[2], e[3]);
    const __m256i h45 = _mm256_hadd_epi32(e[4], e[5]), h67 = _mm256_hadd_epi32(e[6], e[7]);
    const __m256i q0 = _mm256_hadd_epi32(h01, h23), q1 = _mm256_hadd_epi32(h45, h67);
    // q0: lanes 0..3 the low-half sums of bins 0..3, lanes 4..7 the high-half ones; q1 the same for 4..7.
    const __m256i lo = _mm256_permute2x128_si256(q0, q1, 0x20), hi = _mm256_permute2x128_si256(q0, q1, 0x31);
    _mm256_storeu_si256((__m256i*)energy, _mm256_add_epi32(lo, hi));
}

}  // namespace mp3
