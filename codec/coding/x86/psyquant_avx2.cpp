// The outer loop's trial quantization (psy_quantize_run, base/dsp.h) sixteen
// lines per step in AVX2 (the file is compiled for it, codec/CMakeLists.txt).
// The exact 64-bit products come from two unsigned 32x32 multiplies (even
// and odd lanes); bits 31..62 of each are the Q12 magnitude before rounding.
//
// This file includes no header with inline functions of the core: nothing
// compiled here for the vector target can stand in for code that other files
// share.
#include <immintrin.h>
#include <stdint.h>
#include <string.h>

#include "coding/psy_line.h"
#include "base/x86/dsp_x86.h"

namespace mp3 {

namespace {

// Eight magnitudes ((a16 * mul) >> 31) + 1661) >> 12, a16 and mul in [0, 2^31).
inline __m256i magnitudes8(__m256i a, __m256i m) {
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(a, m), 31);
    // Shifting the odd products left by one puts their bits 31..62 in the
    // upper half of each 64-bit lane, where those lines belong.
    const __m256i odd = _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), m), 1);
    const __m256i t = _mm256_blend_epi32(even, odd, 0xAA);
    return _mm256_srai_epi32(_mm256_add_epi32(t, _mm256_set1_epi32(1661)), 12);
}

inline __m256i with_sign8(__m256i q, __m256i x) {
    const __m256i sign = _mm256_srai_epi32(x, 31);
    return _mm256_sub_epi32(_mm256_xor_si256(q, sign), sign);
}

// Lines j..j+15 from their magnitudes q0 (j..j+7) and q1: ix with the signs
// of xr_pow, and the eight pair entries 16 min(u, 15) + min(v, 15) (the
// magnitudes are non-negative, so the saturating packs keep min(q, 15)).
inline void store_lines16(const int32_t* xr_pow, int32_t* ix, uint8_t* pairs, int32_t j, __m256i q0, __m256i q1) {
    _mm256_storeu_si256((__m256i*)(ix + j), with_sign8(q0, _mm256_loadu_si256((const __m256i*)(xr_pow + j))));
    _mm256_storeu_si256((__m256i*)(ix + j + 8), with_sign8(q1, _mm256_loadu_si256((const __m256i*)(xr_pow + j + 8))));
    const __m256i q16 = _mm256_permute4x64_epi64(_mm256_packs_epi32(q0, q1), 0xD8);
    const __m256i c = _mm256_min_epi16(q16, _mm256_set1_epi16(15));
    const __m256i p = _mm256_madd_epi16(c, _mm256_set1_epi32((1 << 16) | 16));
    const __m256i p16 = _mm256_packs_epi32(p, p);
    const __m256i p8 = _mm256_packus_epi16(p16, p16);
    const uint32_t e0 = (uint32_t)_mm_cvtsi128_si32(_mm256_castsi256_si128(p8));
    const uint32_t e1 = (uint32_t)_mm_cvtsi128_si32(_mm256_extracti128_si256(p8, 1));
    memcpy(pairs + j / 2, &e0, 4);
    memcpy(pairs + j / 2 + 4, &e1, 4);
}

// Lines j and j + 1 one at a time, at multipliers mu and mv.
inline void store_pair(const int32_t* xr_pow, const int32_t* a16, int32_t* ix, uint8_t* pairs, int32_t j, int32_t mu,
                       int32_t mv) {
    const int32_t u = (int32_t)((((int64_t)a16[j] * mu) >> 31) + 1661) >> 12;
    const int32_t v = (int32_t)((((int64_t)a16[j + 1] * mv) >> 31) + 1661) >> 12;
    ix[j] = xr_pow[j] < 0 ? -u : u;
    ix[j + 1] = xr_pow[j + 1] < 0 ? -v : v;
    pairs[j / 2] = (uint8_t)(16 * (u < 15 ? u : 15) + (v < 15 ? v : 15));
}

}  // namespace

// Entered from code that may keep only 4-byte stack alignment (32-bit
// Windows): realign for the vector spills.
__attribute__((force_align_arg_pointer)) void psy_quantize_run_avx2(const int32_t* xr_pow, const int32_t* a16,
                                                                  int32_t* ix, uint8_t* pairs, int32_t start,
                                                                  int32_t end, int32_t mul) {
    const __m256i m = _mm256_set1_epi64x((int64_t)(uint32_t)mul);
    int32_t j = start;
    for (; j + 16 <= end; j += 16) {
        const __m256i q0 = magnitudes8(_mm256_loadu_si256((const __m256i*)(a16 + j)), m);
        const __m256i q1 = magnitudes8(_mm256_loadu_si256((const __m256i*)(a16 + j + 8)), m);
        store_lines16(xr_pow, ix, pairs, j, q0, q1);
    }
    for (; j < end; j += 2) store_pair(xr_pow, a16, ix, pairs, j, mul, mul);
}

namespace {

uint64_t noise_run(const int32_t* absx, const int32_t* ix, const int32_t* pow43, int32_t j, int32_t n, int32_t mant,
                   int32_t shift) {
    uint64_t noise = 0;
    for (; j < n; ++j) noise += psy_line_noise(absx[j], ix[j] < 0 ? -ix[j] : ix[j], pow43, mant, shift);
    return noise;
}

}  // namespace

// Four lines per step in 64-bit lanes for shifts of 0 and more (a logical
// shift by 64 or more gives 0, as the plain version's 63 and above; its
// products are below 2^62); shifts below 0 take the plain steps.
__attribute__((force_align_arg_pointer)) uint64_t psy_noise_sum_avx2(const int32_t* absx, const int32_t* ix,
                                                                   const int32_t* pow43, int32_t n, int32_t mant,
                                                                   int32_t shift) {
    if (shift < 0) return noise_run(absx, ix, pow43, 0, n, mant, shift);
    const __m256i m = _mm256_set1_epi64x((int64_t)(uint32_t)mant);
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m256i lim = _mm256_set1_epi64x(INT32_MAX);
    __m256i acc = _mm256_setzero_si256();
    int32_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m128i q = _mm_abs_epi32(_mm_loadu_si128((const __m128i*)(ix + j)));
        // pow43[0] is 0: a zero line dequantizes to 0.
        const __m256i g = _mm256_cvtepu32_epi64(_mm_i32gather_epi32(pow43, q, 4));
        const __m256i deq = _mm256_srl_epi64(_mm256_mul_epu32(g, m), count);
        const __m256i x = _mm256_cvtepu32_epi64(_mm_loadu_si128((const __m128i*)(absx + j)));
        __m256i err = _mm256_sub_epi64(x, deq);
        const __m256i sign = _mm256_cmpgt_epi64(_mm256_setzero_si256(), err);
        err = _mm256_sub_epi64(_mm256_xor_si256(err, sign), sign);
        err = _mm256_blendv_epi8(err, lim, _mm256_cmpgt_epi64(err, lim));
        acc = _mm256_add_epi64(acc, _mm256_srli_epi64(_mm256_mul_epu32(err, err), 8));
    }
    uint64_t lanes[4];
    _mm256_storeu_si256((__m256i*)lanes, acc);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3] + noise_run(absx, ix, pow43, j, n, mant, shift);
}

// Eight lines per step for the elementwise part (the magnitude shift is a
// left shift then a right shift, one of them by 0), four lines per step in
// 64-bit lanes for the energies.  |xr_pow| is below 2^31, so abs is
// sat_abs there; for xr the unsigned minimum turns |-2^31| into 2^31 - 1.
__attribute__((force_align_arg_pointer)) void psy_prepare_lines_avx2(const int32_t* xr, int32_t* xr_pow, int32_t* a16,
                                                                   int32_t* absx, const int16_t* seg_start,
                                                                   int32_t nseg, int32_t shift, uint64_t* energy) {
    const int32_t n = nseg > 0 ? seg_start[nseg] : 0;
    const __m128i left = _mm_cvtsi32_si128(shift > 0 ? shift : 0);
    const __m128i right = _mm_cvtsi32_si128(shift < 0 ? -shift : 0);
    const __m256i top = _mm256_set1_epi32(INT32_MAX);
    int32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256i p = _mm256_loadu_si256((const __m256i*)(xr_pow + j));
        const __m256i m = _mm256_srl_epi32(_mm256_sll_epi32(_mm256_abs_epi32(p), left), right);
        _mm256_storeu_si256((__m256i*)(xr_pow + j), _mm256_sign_epi32(m, p));
        _mm256_storeu_si256((__m256i*)(a16 + j), _mm256_slli_epi32(m, 4));
        const __m256i x = _mm256_min_epu32(_mm256_abs_epi32(_mm256_loadu_si256((const __m256i*)(xr + j))), top);
        _mm256_storeu_si256((__m256i*)(absx + j), x);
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
        __m256i acc = _mm256_setzero_si256();
        int32_t i = seg_start[k];
        for (; i + 4 <= end; i += 4) {
            const __m256i x = _mm256_cvtepu32_epi64(_mm_loadu_si128((const __m128i*)(absx + i)));
            acc = _mm256_add_epi64(acc, _mm256_srli_epi64(_mm256_mul_epu32(x, x), 8));
        }
        __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        if (i < end) {  // two lines left (segments are even)
            const __m128i x = _mm_cvtepu32_epi64(_mm_loadl_epi64((const __m128i*)(absx + i)));
            sum = _mm_add_epi64(sum, _mm_srli_epi64(_mm_mul_epu32(x, x), 8));
        }
        uint64_t lanes[2];
        _mm_storeu_si128((__m128i*)lanes, sum);
        energy[k] = lanes[0] + lanes[1];
    }
}

namespace {

// Eight magnitudes ((a16 * mul) >> 31) + 1661) >> 12 with one multiplier
// per lane, both in [0, 2^31).
inline __m256i magnitudes8v(__m256i a, __m256i m) {
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(a, m), 31);
    const __m256i odd =
        _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(m, 32)), 1);
    const __m256i t = _mm256_blend_epi32(even, odd, 0xAA);
    return _mm256_srai_epi32(_mm256_add_epi32(t, _mm256_set1_epi32(1661)), 12);
}

}  // namespace

// The segments' multipliers spread over their lines first (eight at a time;
// a store that runs past a segment's end is overwritten by the next
// segment's, the last one's lands in the spare lines), then one pass of
// sixteen lines per step over the whole granule.
__attribute__((force_align_arg_pointer)) void psy_quantize_granule_avx2(const int32_t* xr_pow, const int32_t* a16,
                                                                      int32_t* ix, uint8_t* pairs,
                                                                      const int16_t* seg_start, const int32_t* mul,
                                                                      int32_t nseg) {
    int32_t line_mul[576 + 8];
    const int32_t n = nseg > 0 ? seg_start[nseg] : 0;
    for (int32_t k = 0; k < nseg; ++k) {
        const __m256i mk = _mm256_set1_epi32(mul[k]);
        for (int32_t j = seg_start[k]; j < seg_start[k + 1]; j += 8) _mm256_storeu_si256((__m256i*)(line_mul + j), mk);
    }
    int32_t j = 0;
    for (; j + 16 <= n; j += 16) {
        const __m256i q0 = magnitudes8v(_mm256_loadu_si256((const __m256i*)(a16 + j)),
                                        _mm256_loadu_si256((const __m256i*)(line_mul + j)));
        const __m256i q1 = magnitudes8v(_mm256_loadu_si256((const __m256i*)(a16 + j + 8)),
                                        _mm256_loadu_si256((const __m256i*)(line_mul + j + 8)));
        store_lines16(xr_pow, ix, pairs, j, q0, q1);
    }
    for (; j < n; j += 2) store_pair(xr_pow, a16, ix, pairs, j, line_mul[j], line_mul[j + 1]);
}

}  // namespace mp3
