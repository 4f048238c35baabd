// The 3/4 powers of a granule's coded lines, four at once with the gathers
// and per-lane shifts of AVX2 (the file is compiled for AVX2,
// codec/CMakeLists.txt), together with the peak of
// every segment that the gain search needs.
//
// Only 128-bit vectors are used (spills stay 16-byte aligned on every
// platform).  This file includes no header with inline functions of the
// core: nothing compiled here for the vector target can stand in for code
// that other files share.

#include <stdint.h>

#include "coding/x86/kernels_x86.h"
#include "analysis/x86/fixedpoint_avx2.h"

namespace mp3 {

extern const int16_t pow34_table[65];

__attribute__((force_align_arg_pointer)) void xr_pow_segments_avx2(const int32_t* src, int32_t* dst, int32_t* a16,
                                                                 const int16_t* seg_start, int32_t nseg,
                                                                 int32_t* peak) {
    const Pow34Packed table(pow34_table);  // 64 entries: built per call, no static state
    for (int32_t k = 0; k < nseg; ++k) {
        const int32_t end = seg_start[k + 1];
        __m128i top = _mm_setzero_si128();
        int32_t j = seg_start[k];
        for (; j + 4 <= end; j += 4) {
            const __m128i v = pow34_signed_x4(_mm_loadu_si128((const __m128i*)(src + j)), table);
            _mm_storeu_si128((__m128i*)(dst + j), v);
            const __m128i a = _mm_abs_epi32(v);
            _mm_storeu_si128((__m128i*)(a16 + j), _mm_slli_epi32(a, 4));
            top = _mm_max_epi32(top, a);
        }
        if (j < end) {  // two lines left (segments are even); the upper lanes give 0
            const __m128i v = pow34_signed_x4(_mm_loadl_epi64((const __m128i*)(src + j)), table);
            _mm_storel_epi64((__m128i*)(dst + j), v);
            const __m128i a = _mm_abs_epi32(v);
            _mm_storel_epi64((__m128i*)(a16 + j), _mm_slli_epi32(a, 4));
            top = _mm_max_epi32(top, a);
        }
        top = _mm_max_epi32(top, _mm_srli_si128(top, 8));
        top = _mm_max_epi32(top, _mm_srli_si128(top, 4));
        peak[k] = _mm_cvtsi128_si32(top);
    }
}

}  // namespace mp3
