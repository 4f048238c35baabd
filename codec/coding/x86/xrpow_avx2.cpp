// The 3/4 powers of a granule's coded lines, eight at once with the gathers
// and per-lane shifts of AVX2 (the file is compiled for AVX2,
// codec/CMakeLists.txt), together with the peak of every segment that the
// gain search needs.  This file includes no header with inline functions of
// the core: nothing compiled here for the vector target can stand in for
// code that other files share.

#include <stdint.h>

#include "base/x86/dsp_x86.h"
#include "base/x86/fixedpoint_avx2.h"

namespace mp3 {

extern const int16_t pow34_table[65];

namespace {

// pow34_signed_x4 (fixedpoint_avx2.h) on eight lanes, with one 8-lane gather.
inline __m256i pow34_signed_x8(__m256i x, const Pow34Packed& t) {
    const __m256i a = _mm256_srli_epi32(_mm256_min_epu32(_mm256_abs_epi32(x), _mm256_set1_epi32(INT32_MAX)), 2);
    __m256i below = _mm256_setzero_si256();
    for (int k = 27; k > 0; k -= 4) below = _mm256_sub_epi32(below, _mm256_cmpgt_epi32(_mm256_set1_epi32(1 << k), a));
    const __m256i s = _mm256_slli_epi32(below, 2);
    const __m256i v = _mm256_sllv_epi32(a, s);
    const __m256i e = _mm256_i32gather_epi32(t.e, _mm256_srli_epi32(v, 25), 4);
    const __m256i f = _mm256_and_si256(_mm256_srli_epi32(v, 10), _mm256_set1_epi32(0x7FFF));
    const __m256i df = _mm256_madd_epi16(e, f);
    const __m256i r = _mm256_add_epi32(_mm256_and_si256(e, _mm256_set1_epi32((int32_t)0xFFFF0000)), _mm256_add_epi32(df, df));
    return _mm256_sign_epi32(_mm256_srav_epi32(r, _mm256_sub_epi32(s, below)), x);
}

}  // namespace

// All coded lines in one pass, eight at a time (then four and two), and the
// segments' peaks in a second pass over the results.
__attribute__((force_align_arg_pointer)) void xr_pow_segments_avx2(const int32_t* src, int32_t* dst, int32_t* a16,
                                                                 const int16_t* seg_start, int32_t nseg,
                                                                 int32_t* peak) {
    const Pow34Packed table(pow34_table);  // 64 entries: built per call, no static state
    const int32_t n = seg_start[nseg];
    int32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256i v = pow34_signed_x8(_mm256_loadu_si256((const __m256i*)(src + j)), table);
        _mm256_storeu_si256((__m256i*)(dst + j), v);
        _mm256_storeu_si256((__m256i*)(a16 + j), _mm256_slli_epi32(_mm256_abs_epi32(v), 4));
    }
    if (j + 4 <= n) {
        const __m128i v = pow34_signed_x4(_mm_loadu_si128((const __m128i*)(src + j)), table);
        _mm_storeu_si128((__m128i*)(dst + j), v);
        _mm_storeu_si128((__m128i*)(a16 + j), _mm_slli_epi32(_mm_abs_epi32(v), 4));
        j += 4;
    }
    if (j < n) {  // two lines left (segments are even); the upper lanes give 0
        const __m128i v = pow34_signed_x4(_mm_loadl_epi64((const __m128i*)(src + j)), table);
        _mm_storel_epi64((__m128i*)(dst + j), v);
        _mm_storel_epi64((__m128i*)(a16 + j), _mm_slli_epi32(_mm_abs_epi32(v), 4));
    }
    for (int32_t k = 0; k < nseg; ++k) {
        const int32_t end = seg_start[k + 1];
        __m128i top = _mm_setzero_si128();
        int32_t i = seg_start[k];
        for (; i + 4 <= end; i += 4) top = _mm_max_epi32(top, _mm_abs_epi32(_mm_loadu_si128((const __m128i*)(dst + i))));
        if (i < end) top = _mm_max_epi32(top, _mm_abs_epi32(_mm_loadl_epi64((const __m128i*)(dst + i))));
        top = _mm_max_epi32(top, _mm_srli_si128(top, 8));
        top = _mm_max_epi32(top, _mm_srli_si128(top, 4));
        peak[k] = _mm_cvtsi128_si32(top);
    }
}

}  // namespace mp3
