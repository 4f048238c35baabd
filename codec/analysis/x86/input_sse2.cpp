// SSE2 driver kernels (compiled with -msse2).  The input deinterleave has
// no SSE2 version: the compiler's vectorisation of the plain loop measured
// faster than one written with SSE2's 32-bit lane shifts and packs.
#include <emmintrin.h>

#include "base/x86/dsp_x86.h"

namespace mp3 {

namespace {

// The saturated 2v: the wrapping 2v unless its sign differs from v's, then
// INT32_MAX or INT32_MIN by v's sign.
inline __m128i double_sat(__m128i v) {
    const __m128i d = _mm_add_epi32(v, v);
    const __m128i over = _mm_srai_epi32(_mm_xor_si128(d, v), 31);
    const __m128i sat = _mm_xor_si128(_mm_srai_epi32(v, 31), _mm_set1_epi32(0x7FFFFFFF));
    return _mm_or_si128(_mm_andnot_si128(over, d), _mm_and_si128(over, sat));
}

}  // namespace

__attribute__((force_align_arg_pointer)) void double_saturate_sse2(int32_t* x, int32_t n) {
    for (int32_t k = 0; k < n; k += 4) {
        const __m128i v = _mm_loadu_si128((const __m128i*)(x + k));
        _mm_storeu_si128((__m128i*)(x + k), double_sat(v));
    }
}

}  // namespace mp3
