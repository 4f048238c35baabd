// The outer loop's line preparation and whole-granule trial quantization
// (psy_prepare_lines, psy_quantize_granule, base/dsp.h) in SSE4.1, for the
// processors and builds without AVX2 (the file is compiled for SSE4.1,
// codec/CMakeLists.txt).  The same steps as the AVX2 versions on 128-bit
// vectors.
//
// This file includes no header with inline functions of the core: nothing
// compiled here for the vector target can stand in for code that other files
// share.
#include <smmintrin.h>
#include <stdint.h>
#include <string.h>

#include "base/x86/dsp_x86.h"

namespace mp3 {

// Four lines per step; |xr_pow| is below 2^31, so abs is sat_abs there; for
// xr the unsigned minimum turns |-2^31| into 2^31 - 1.
__attribute__((force_align_arg_pointer)) void psy_prepare_lines_sse41(const int32_t* xr, int32_t* xr_pow,
                                                                    int32_t* a16, int32_t* absx,
                                                                    const int16_t* seg_start, int32_t nseg,
                                                                    int32_t shift, uint64_t* energy) {
    const int32_t n = nseg > 0 ? seg_start[nseg] : 0;
    const __m128i left = _mm_cvtsi32_si128(shift > 0 ? shift : 0);
    const __m128i right = _mm_cvtsi32_si128(shift < 0 ? -shift : 0);
    const __m128i top = _mm_set1_epi32(INT32_MAX);
    int32_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m128i p = _mm_loadu_si128((const __m128i*)(xr_pow + j));
        const __m128i m = _mm_srl_epi32(_mm_sll_epi32(_mm_abs_epi32(p), left), right);
        _mm_storeu_si128((__m128i*)(xr_pow + j), _mm_sign_epi32(m, p));
        _mm_storeu_si128((__m128i*)(a16 + j), _mm_slli_epi32(m, 4));
        const __m128i x = _mm_min_epu32(_mm_abs_epi32(_mm_loadu_si128((const __m128i*)(xr + j))), top);
        _mm_storeu_si128((__m128i*)(absx + j), x);
    }
    for (; j < n; ++j) {
        const int32_t p = xr_pow[j];
        const int32_t v = p < 0 ? -p : p;
        const int32_t m = shift >= 0 ? v << shift : v >> -shift;
        xr_pow[j] = p < 0 ? -m : m;
        a16[j] = m * 16;
        const int32_t x = xr[j];
        absx[j] = x == INT32_MIN ? INT32_MAX : x < 0 ? -x : x;
    }
    for (int32_t k = 0; k < nseg; ++k) {
        const int32_t end = seg_start[k + 1];
        __m128i sum = _mm_setzero_si128();
        for (int32_t i = seg_start[k]; i < end; i += 2) {  // segments are even
            const __m128i x = _mm_cvtepu32_epi64(_mm_loadl_epi64((const __m128i*)(absx + i)));
            sum = _mm_add_epi64(sum, _mm_srli_epi64(_mm_mul_epu32(x, x), 8));
        }
        uint64_t lanes[2];
        _mm_storeu_si128((__m128i*)lanes, sum);
        energy[k] = lanes[0] + lanes[1];
    }
}

namespace {

// Four magnitudes ((a16 * mul) >> 31) + 1661) >> 12 with one multiplier per
// lane, both in [0, 2^31): the even and odd products' bits 31..62.
inline __m128i magnitudes4(__m128i a, __m128i m) {
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(a, m), 31);
    const __m128i odd = _mm_slli_epi64(_mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(m, 32)), 1);
    const __m128i t = _mm_blend_epi16(even, odd, 0xCC);
    return _mm_srai_epi32(_mm_add_epi32(t, _mm_set1_epi32(1661)), 12);
}

}  // namespace

// The segments' multipliers spread over their lines first (four at a time;
// a store that runs past a segment's end is overwritten by the next
// segment's, the last one's lands in the spare lines), then one pass of
// eight lines per step over the whole granule.
__attribute__((force_align_arg_pointer)) void psy_quantize_granule_sse41(const int32_t* xr_pow, const int32_t* a16,
                                                                       int32_t* ix, uint8_t* pairs,
                                                                       const int16_t* seg_start, const int32_t* mul,
                                                                       int32_t nseg) {
    int32_t line_mul[576 + 4];
    const int32_t n = nseg > 0 ? seg_start[nseg] : 0;
    for (int32_t k = 0; k < nseg; ++k) {
        const __m128i mk = _mm_set1_epi32(mul[k]);
        for (int32_t j = seg_start[k]; j < seg_start[k + 1]; j += 4) _mm_storeu_si128((__m128i*)(line_mul + j), mk);
    }
    int32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m128i q0 = magnitudes4(_mm_loadu_si128((const __m128i*)(a16 + j)),
                                       _mm_loadu_si128((const __m128i*)(line_mul + j)));
        const __m128i q1 = magnitudes4(_mm_loadu_si128((const __m128i*)(a16 + j + 4)),
                                       _mm_loadu_si128((const __m128i*)(line_mul + j + 4)));
        _mm_storeu_si128((__m128i*)(ix + j), _mm_sign_epi32(q0, _mm_or_si128(_mm_loadu_si128((const __m128i*)(xr_pow + j)), _mm_set1_epi32(1))));
        _mm_storeu_si128((__m128i*)(ix + j + 4), _mm_sign_epi32(q1, _mm_or_si128(_mm_loadu_si128((const __m128i*)(xr_pow + j + 4)), _mm_set1_epi32(1))));
        // Lines j..j+7 as 16-bit values (non-negative: the saturating pack
        // keeps min(q, 15) after the minimum).
        const __m128i c = _mm_min_epi16(_mm_packs_epi32(q0, q1), _mm_set1_epi16(15));
        const __m128i p = _mm_madd_epi16(c, _mm_set1_epi32((1 << 16) | 16));
        const __m128i p8 = _mm_packus_epi16(_mm_packs_epi32(p, p), _mm_setzero_si128());
        const uint32_t e = (uint32_t)_mm_cvtsi128_si32(p8);
        memcpy(pairs + j / 2, &e, 4);
    }
    for (; j < n; j += 2) {
        const int32_t u = (int32_t)((((int64_t)a16[j] * line_mul[j]) >> 31) + 1661) >> 12;
        const int32_t v = (int32_t)((((int64_t)a16[j + 1] * line_mul[j + 1]) >> 31) + 1661) >> 12;
        ix[j] = xr_pow[j] < 0 ? -u : u;
        ix[j + 1] = xr_pow[j + 1] < 0 ? -v : v;
        pairs[j / 2] = (uint8_t)(16 * (u < 15 ? u : 15) + (v < 15 ? v : 15));
    }
}

}  // namespace mp3
