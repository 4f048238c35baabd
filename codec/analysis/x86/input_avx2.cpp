// AVX2 driver kernels (compiled with -mavx2).
#include <immintrin.h>

#include "base/x86/dsp_x86.h"

namespace mp3 {

namespace {

// v / 2 toward zero in 32-bit lanes of 16-bit values: (v + (v < 0)) >> 1.
inline __m256i halve(__m256i v) { return _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_srli_epi32(v, 31)), 1); }

// The saturated 2v, as in the SSE2 version.
inline __m256i double_sat(__m256i v) {
    const __m256i d = _mm256_add_epi32(v, v);
    const __m256i over = _mm256_srai_epi32(_mm256_xor_si256(d, v), 31);
    const __m256i sat = _mm256_xor_si256(_mm256_srai_epi32(v, 31), _mm256_set1_epi32(0x7FFFFFFF));
    return _mm256_blendv_epi8(d, sat, over);
}

}  // namespace

__attribute__((force_align_arg_pointer)) void deinterleave_halve_avx2(const int16_t* src, int16_t* left,
                                                                      int16_t* right, int32_t n) {
    for (int32_t k = 0; k < n; k += 16) {
        // Pairs as 32-bit lanes, left in the low half: sign-extended by
        // shifts, halved, packed back to 16 bits (no value saturates).  The
        // pack works within 128-bit halves, so the 64-bit quarters are put
        // back in order after it.
        const __m256i a = _mm256_loadu_si256((const __m256i*)(src + 2 * k));
        const __m256i b = _mm256_loadu_si256((const __m256i*)(src + 2 * k + 16));
        const __m256i la = halve(_mm256_srai_epi32(_mm256_slli_epi32(a, 16), 16));
        const __m256i lb = halve(_mm256_srai_epi32(_mm256_slli_epi32(b, 16), 16));
        const __m256i ra = halve(_mm256_srai_epi32(a, 16));
        const __m256i rb = halve(_mm256_srai_epi32(b, 16));
        const __m256i l = _mm256_permute4x64_epi64(_mm256_packs_epi32(la, lb), 0xD8);
        const __m256i r = _mm256_permute4x64_epi64(_mm256_packs_epi32(ra, rb), 0xD8);
        _mm256_storeu_si256((__m256i*)(left + k), l);
        _mm256_storeu_si256((__m256i*)(right + k), r);
    }
}

__attribute__((force_align_arg_pointer)) void double_saturate_avx2(int32_t* x, int32_t n) {
    for (int32_t k = 0; k < n; k += 8) {
        const __m256i v = _mm256_loadu_si256((const __m256i*)(x + k));
        _mm256_storeu_si256((__m256i*)(x + k), double_sat(v));
    }
}

}  // namespace mp3
