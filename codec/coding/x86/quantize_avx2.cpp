// The trial quantization sixteen lines per step in AVX2 (the file is
// compiled for it, codec/CMakeLists.txt): the SSE2 steps of quantize_lanes.h
// on 256-bit vectors, the rest of each segment (fewer than sixteen lines) in
// one masked step of eight or sixteen, or by those SSE2 steps where the
// lines past the segment may not be written.  The 16-bit packs work within
// each 128-bit half; one permute puts the sixteen magnitudes back in line
// order.
//
// This file includes no header with inline functions of the core: nothing
// compiled here for the vector target can stand in for code that other files
// share.
#include <immintrin.h>
#include <stdint.h>
#include <string.h>

#include "base/x86/dsp_x86.h"
#include "coding/x86/quantize_lanes.h"

namespace mp3 {

namespace {

// magnitudes() of quantize_lanes.h on eight lines.
inline __m256i magnitudes8(__m256i a, __m256i m1, __m256i m2) {
    const __m256i a2 = _mm256_add_epi32(a, _mm256_and_si256(a, _mm256_set1_epi32((int32_t)0xFFFF0000)));
    const __m256i s = _mm256_mulhi_epu16(a2, m1);
    const __m256i cross = _mm256_add_epi32(_mm256_and_si256(s, _mm256_set1_epi32(0xFFFF)), _mm256_srli_epi32(s, 16));
    const __m256i hh = _mm256_madd_epi16(a, m2);
    const __m256i t = _mm256_add_epi32(_mm256_add_epi32(hh, hh), cross);
    const __m256i q = _mm256_srai_epi32(_mm256_sub_epi32(t, _mm256_set1_epi32(387)), 12);
    return _mm256_andnot_si256(_mm256_srai_epi32(q, 31), q);
}

inline __m256i with_sign8(__m256i q, __m256i x) {
    const __m256i sign = _mm256_srai_epi32(x, 31);
    return _mm256_sub_epi32(_mm256_xor_si256(q, sign), sign);
}

// Sixteen lines from j: ix (when store_ix is set) and the pair entries.
// Lanes from `valid` on (keep0, keep1 clear) are taken as 0.
inline void quantize16(const int32_t* xr_pow, const int32_t* a16, int32_t* ix, uint8_t* pairs, int32_t j,
                       __m256i m1, __m256i m2, int32_t store_ix, __m256i keep0, __m256i keep1) {
    const __m256i q0 = _mm256_and_si256(magnitudes8(_mm256_loadu_si256((const __m256i*)(a16 + j)), m1, m2), keep0);
    const __m256i q1 = _mm256_and_si256(magnitudes8(_mm256_loadu_si256((const __m256i*)(a16 + j + 8)), m1, m2), keep1);
    if (store_ix) {
        _mm256_storeu_si256((__m256i*)(ix + j), with_sign8(q0, _mm256_loadu_si256((const __m256i*)(xr_pow + j))));
        _mm256_storeu_si256((__m256i*)(ix + j + 8), with_sign8(q1, _mm256_loadu_si256((const __m256i*)(xr_pow + j + 8))));
    }
    // Lines j..j+15 as 16-bit values in order.
    const __m256i q16 = _mm256_permute4x64_epi64(_mm256_packs_epi32(q0, q1), 0xD8);
    const __m256i c = _mm256_min_epi16(q16, _mm256_set1_epi16(15));
    const __m256i p = _mm256_madd_epi16(c, _mm256_set1_epi32((1 << 16) | 16));  // pairs j/2..j/2+7
    const __m256i p16 = _mm256_packs_epi32(p, p);
    const __m256i p8 = _mm256_packus_epi16(p16, p16);
    const uint32_t e0 = (uint32_t)_mm_cvtsi128_si32(_mm256_castsi256_si128(p8));
    const uint32_t e1 = (uint32_t)_mm_cvtsi128_si32(_mm256_extracti128_si256(p8, 1));
    memcpy(pairs + (j >> 1), &e0, 4);
    memcpy(pairs + (j >> 1) + 4, &e1, 4);
}

// Eight lines from j, lanes cleared in `keep` taken as 0: ix (when
// store_ix is set) and the pair entries.
inline void quantize8(const int32_t* xr_pow, const int32_t* a16, int32_t* ix, uint8_t* pairs, int32_t j, __m256i m1,
                      __m256i m2, int32_t store_ix, __m256i keep) {
    const __m256i q = _mm256_and_si256(magnitudes8(_mm256_loadu_si256((const __m256i*)(a16 + j)), m1, m2), keep);
    if (store_ix)
        _mm256_storeu_si256((__m256i*)(ix + j), with_sign8(q, _mm256_loadu_si256((const __m256i*)(xr_pow + j))));
    const uint32_t e = pair_entries(_mm_packs_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1)));
    memcpy(pairs + (j >> 1), &e, 4);
}

}  // namespace

// Entered from code that may keep only 4-byte stack alignment (32-bit
// Windows): realign for the vector spills.
__attribute__((force_align_arg_pointer)) void quantize_segments_avx2(const int32_t* xr_pow, const int32_t* a16, int32_t* ix,
                                                                   uint8_t* pairs, const QuantSegment* segs,
                                                                   int32_t count, int32_t store_ix) {
    const __m256i all = _mm256_set1_epi32(-1);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int32_t k = 0; k < count; ++k) {
        const QuantSegment& sg = segs[k];
        const int32_t start = sg.start, end = sg.start + sg.width;
        if (sg.kind == QUANT_DONE) continue;
        if (sg.kind == QUANT_ZERO) {
            clear_segment(ix, pairs, start, end, store_ix);
            continue;
        }
        const Mul m(sg.mul);
        const __m256i m1 = _mm256_broadcastsi128_si256(m.m1), m2 = _mm256_broadcastsi128_si256(m.m2);
        int32_t j = start;
        for (; j + 16 <= end; j += 16) quantize16(xr_pow, a16, ix, pairs, j, m1, m2, store_ix, all, all);
        const int32_t rest = end - j;
        if (rest == 0) continue;
        // The rest (fewer than sixteen lines) in one masked step of eight or
        // sixteen when the lines past the end lie in the next segment, which
        // is quantized or cleared afterwards and so rewrites their ix (when
        // stored) and pair entries: those lanes count as 0 here.  A
        // QUANT_DONE segment's values are the caller's and are never written
        // over.
        const int32_t room = k + 1 < count && segs[k + 1].kind != QUANT_DONE && segs[k + 1].start == end
                                 ? rest + segs[k + 1].width
                                 : rest;
        const __m256i r = _mm256_set1_epi32(rest);
        const __m256i keep0 = _mm256_cmpgt_epi32(r, lane);
        if (rest <= 8 && room >= 8) {
            quantize8(xr_pow, a16, ix, pairs, j, m1, m2, store_ix, keep0);
        } else if (room >= 16) {
            const __m256i keep1 = _mm256_cmpgt_epi32(r, _mm256_add_epi32(lane, _mm256_set1_epi32(8)));
            quantize16(xr_pow, a16, ix, pairs, j, m1, m2, store_ix, keep0, keep1);
        } else {
            quantize_run(xr_pow, a16, ix, pairs, j, end, m, store_ix);
        }
    }
}

}  // namespace mp3
