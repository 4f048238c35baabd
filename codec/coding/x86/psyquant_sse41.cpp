// The outer loop's line preparation and whole-granule trial quantization
// (psy_prepare_lines, psy_quantize_granule, base/dsp.h) in SSE4.1, for the
// processors and builds without AVX2 (the file is compiled for SSE4.1,
// codec/CMakeLists.txt): psyquant_lanes.h over the four-lane type.
//
// This file includes no header with inline functions of the core: nothing
// compiled here for the vector target can stand in for code that other files
// share.
#include <smmintrin.h>
#include <stdint.h>
#include <string.h>

#include "base/x86/dsp_x86.h"
#include "base/x86/lanes_sse41.h"
#include "coding/x86/psyquant_lanes.h"

namespace mp3 {

namespace {

struct PsyLanes4 : LaneOps {
    // The even and odd products' bits 31..62.
    static L magnitudes(L a16, L mul) {
        const __m128i a = (__m128i)a16, m = (__m128i)mul;
        const __m128i even = _mm_srli_epi64(_mm_mul_epu32(a, m), 31);
        const __m128i odd = _mm_slli_epi64(_mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(m, 32)), 1);
        const __m128i t = _mm_blend_epi16(even, odd, 0xCC);
        return (L)_mm_srai_epi32(_mm_add_epi32(t, _mm_set1_epi32(1661)), 12);
    }
    // Lines as 16-bit values (the saturating pack keeps min(q, 15) after the
    // minimum), paired by one multiply-add.
    static void store_pairs(L q0, L q1, uint8_t* pairs) {
        const __m128i c = _mm_min_epi16(_mm_packs_epi32((__m128i)q0, (__m128i)q1), _mm_set1_epi16(15));
        const __m128i p = _mm_madd_epi16(c, _mm_set1_epi32((1 << 16) | 16));
        const __m128i p8 = _mm_packus_epi16(_mm_packs_epi32(p, p), _mm_setzero_si128());
        const uint32_t e = (uint32_t)_mm_cvtsi128_si32(p8);
        memcpy(pairs, &e, 4);
    }
    // Two lines per step in 64-bit lanes.
    static uint64_t energy(const int32_t* absx, int32_t i, int32_t end) {
        __m128i sum = _mm_setzero_si128();
        for (; i < end; i += 2) {
            const __m128i x = _mm_cvtepu32_epi64(_mm_loadl_epi64((const __m128i*)(absx + i)));
            sum = _mm_add_epi64(sum, _mm_srli_epi64(_mm_mul_epu32(x, x), 8));
        }
        uint64_t lanes[2];
        _mm_storeu_si128((__m128i*)lanes, sum);
        return lanes[0] + lanes[1];
    }
};

using Psy4 = PsyQuantLanes<PsyLanes4>;

}  // namespace

__attribute__((force_align_arg_pointer)) void psy_prepare_lines_sse41(const int32_t* xr, int32_t* xr_pow,
                                                                    int32_t* a16, int32_t* absx,
                                                                    const int16_t* seg_start, int32_t nseg,
                                                                    int32_t shift, uint64_t* energy) {
    Psy4::prepare_lines(xr, xr_pow, a16, absx, seg_start, nseg, shift, energy);
}

__attribute__((force_align_arg_pointer)) void psy_quantize_granule_sse41(const int32_t* xr_pow, const int32_t* a16,
                                                                       int32_t* ix, uint8_t* pairs,
                                                                       const int16_t* seg_start, const int32_t* mul,
                                                                       int32_t nseg) {
    Psy4::quantize_granule(xr_pow, a16, ix, pairs, seg_start, mul, nseg);
}

}  // namespace mp3
