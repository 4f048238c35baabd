// SSE2 driver kernels (compiled with -msse2).
#include <emmintrin.h>

#include "analysis/x86/kernels_x86.h"

namespace mp3 {

namespace {

// v / 2 toward zero in 32-bit lanes of 16-bit values: (v + (v < 0)) >> 1.
inline __m128i halve(__m128i v) { return _mm_srai_epi32(_mm_add_epi32(v, _mm_srli_epi32(v, 31)), 1); }

// The saturated 2v: the wrapping 2v unless its sign differs from v's, then
// INT32_MAX or INT32_MIN by v's sign.
inline __m128i double_sat(__m128i v) {
    const __m128i d = _mm_add_epi32(v, v);
    const __m128i over = _mm_srai_epi32(_mm_xor_si128(d, v), 31);
    const __m128i sat = _mm_xor_si128(_mm_srai_epi32(v, 31), _mm_set1_epi32(0x7FFFFFFF));
    return _mm_or_si128(_mm_andnot_si128(over, d), _mm_and_si128(over, sat));
}

}  // namespace

__attribute__((force_align_arg_pointer)) void deinterleave_halve_sse2(const int16_t* src, int16_t* left,
                                                                      int16_t* right, int32_t n) {
    for (int32_t k = 0; k < n; k += 8) {
        // Pairs as 32-bit lanes, left in the low half: sign-extended by
        // shifts, halved, packed back to 16 bits (no value saturates).
        const __m128i a = _mm_loadu_si128((const __m128i*)(src + 2 * k));
        const __m128i b = _mm_loadu_si128((const __m128i*)(src + 2 * k + 8));
        const __m128i la = halve(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16));
        const __m128i lb = halve(_mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
        const __m128i ra = halve(_mm_srai_epi32(a, 16));
        const __m128i rb = halve(_mm_srai_epi32(b, 16));
        _mm_storeu_si128((__m128i*)(left + k), _mm_packs_epi32(la, lb));
        _mm_storeu_si128((__m128i*)(right + k), _mm_packs_epi32(ra, rb));
    }
}

__attribute__((force_align_arg_pointer)) void double_saturate_sse2(int32_t* x, int32_t n) {
    for (int32_t k = 0; k < n; k += 4) {
        const __m128i v = _mm_loadu_si128((const __m128i*)(x + k));
        _mm_storeu_si128((__m128i*)(x + k), double_sat(v));
    }
}

}  // namespace mp3
