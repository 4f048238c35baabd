// The outer loop's kernels in AVX2 (the file is compiled for it,
// codec/CMakeLists.txt): the trial quantization of a run (psy_quantize_run)
// and the noise sum, and the line preparation and whole-granule quantization
// of psyquant_lanes.h over the eight-lane type.  The exact 64-bit products
// come from two unsigned 32x32 multiplies (even and odd lanes); bits 31..62
// of each are the Q12 magnitude before rounding.
//
// This file includes no header with inline functions of the core: nothing
// compiled here for the vector target can stand in for code that other files
// share.
#include <immintrin.h>
#include <stdint.h>
#include <string.h>

#include "base/x86/dsp_x86.h"
#include "base/x86/lanes_avx2.h"
#include "coding/psy_line.h"
#include "coding/x86/psyquant_lanes.h"

namespace mp3 {

namespace {

struct PsyLanes8 : LaneOps8 {
    // Eight magnitudes with one multiplier per lane.  The odd products
    // shifted left by one put their bits 31..62 in the upper half of each
    // 64-bit lane, where those lines belong.
    static L magnitudes(L a16, L mul) {
        const __m256i a = (__m256i)a16, m = (__m256i)mul;
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(a, m), 31);
        const __m256i odd = _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(m, 32)), 1);
        const __m256i t = _mm256_blend_epi32(even, odd, 0xAA);
        return (L)_mm256_srai_epi32(_mm256_add_epi32(t, _mm256_set1_epi32(1661)), 12);
    }
    // The saturating packs keep min(q, 15) of the non-negative magnitudes;
    // they pack within each 128-bit half, so a permute puts the lines back
    // in order first.
    static void store_pairs(L q0, L q1, uint8_t* pairs) {
        const __m256i q16 = _mm256_permute4x64_epi64(_mm256_packs_epi32((__m256i)q0, (__m256i)q1), 0xD8);
        const __m256i c = _mm256_min_epi16(q16, _mm256_set1_epi16(15));
        const __m256i p = _mm256_madd_epi16(c, _mm256_set1_epi32((1 << 16) | 16));
        const __m256i p16 = _mm256_packs_epi32(p, p);
        const __m256i p8 = _mm256_packus_epi16(p16, p16);
        const uint32_t e0 = (uint32_t)_mm_cvtsi128_si32(_mm256_castsi256_si128(p8));
        const uint32_t e1 = (uint32_t)_mm_cvtsi128_si32(_mm256_extracti128_si256(p8, 1));
        memcpy(pairs, &e0, 4);
        memcpy(pairs + 4, &e1, 4);
    }
    // Four lines per step in 64-bit lanes, then the last two (runs are even).
    static uint64_t energy(const int32_t* absx, int32_t i, int32_t end) {
        __m256i acc = _mm256_setzero_si256();
        for (; i + 4 <= end; i += 4) {
            const __m256i x = _mm256_cvtepu32_epi64(_mm_loadu_si128((const __m128i*)(absx + i)));
            acc = _mm256_add_epi64(acc, _mm256_srli_epi64(_mm256_mul_epu32(x, x), 8));
        }
        __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        if (i < end) {
            const __m128i x = _mm_cvtepu32_epi64(_mm_loadl_epi64((const __m128i*)(absx + i)));
            sum = _mm_add_epi64(sum, _mm_srli_epi64(_mm_mul_epu32(x, x), 8));
        }
        uint64_t lanes[2];
        _mm_storeu_si128((__m128i*)lanes, sum);
        return lanes[0] + lanes[1];
    }
};

using Psy8 = PsyQuantLanes<PsyLanes8>;

}  // namespace

// Entered from code that may keep only 4-byte stack alignment (32-bit
// Windows): realign for the vector spills.
__attribute__((force_align_arg_pointer)) void psy_quantize_run_avx2(const int32_t* xr_pow, const int32_t* a16,
                                                                  int32_t* ix, uint8_t* pairs, int32_t start,
                                                                  int32_t end, int32_t mul) {
    const V8 m = PsyLanes8::splat(mul);
    int32_t j = start;
    for (; j + 16 <= end; j += 16) {
        const V8 q0 = PsyLanes8::magnitudes(PsyLanes8::load(a16 + j), m);
        const V8 q1 = PsyLanes8::magnitudes(PsyLanes8::load(a16 + j + 8), m);
        Psy8::store_lines(xr_pow, ix, pairs, j, q0, q1);
    }
    for (; j < end; j += 2) Psy8::quantize_pair(xr_pow, a16, ix, pairs, j, mul, mul);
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
    // The noise of four lines into acc: g their pow43 entries (pow43[0] is
    // 0: a zero line dequantizes to 0), xv their absx.
    auto step = [&](__m128i g32, __m128i xv) {
        const __m256i g = _mm256_cvtepu32_epi64(g32);
        const __m256i deq = _mm256_srl_epi64(_mm256_mul_epu32(g, m), count);
        const __m256i x = _mm256_cvtepu32_epi64(xv);
        __m256i err = _mm256_sub_epi64(x, deq);
        const __m256i sign = _mm256_cmpgt_epi64(_mm256_setzero_si256(), err);
        err = _mm256_sub_epi64(_mm256_xor_si256(err, sign), sign);
        err = _mm256_blendv_epi8(err, lim, _mm256_cmpgt_epi64(err, lim));
        acc = _mm256_add_epi64(acc, _mm256_srli_epi64(_mm256_mul_epu32(err, err), 8));
    };
    int32_t j = 0;
    // Eight table entries per gather (one gather of eight costs about what
    // one of four does).
    for (; j + 8 <= n; j += 8) {
        const __m256i q = _mm256_abs_epi32(_mm256_loadu_si256((const __m256i*)(ix + j)));
        const __m256i g = _mm256_i32gather_epi32(pow43, q, 4);
        step(_mm256_castsi256_si128(g), _mm_loadu_si128((const __m128i*)(absx + j)));
        step(_mm256_extracti128_si256(g, 1), _mm_loadu_si128((const __m128i*)(absx + j + 4)));
    }
    for (; j + 4 <= n; j += 4) {
        const __m128i q = _mm_abs_epi32(_mm_loadu_si128((const __m128i*)(ix + j)));
        step(_mm_i32gather_epi32(pow43, q, 4), _mm_loadu_si128((const __m128i*)(absx + j)));
    }
    uint64_t lanes[4];
    _mm256_storeu_si256((__m256i*)lanes, acc);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3] + noise_run(absx, ix, pow43, j, n, mant, shift);
}

__attribute__((force_align_arg_pointer)) void psy_prepare_lines_avx2(const int32_t* xr, int32_t* xr_pow, int32_t* a16,
                                                                   int32_t* absx, const int16_t* seg_start,
                                                                   int32_t nseg, int32_t shift, uint64_t* energy) {
    Psy8::prepare_lines(xr, xr_pow, a16, absx, seg_start, nseg, shift, energy);
}

__attribute__((force_align_arg_pointer)) void psy_quantize_granule_avx2(const int32_t* xr_pow, const int32_t* a16,
                                                                      int32_t* ix, uint8_t* pairs,
                                                                      const int16_t* seg_start, const int32_t* mul,
                                                                      int32_t nseg) {
    Psy8::quantize_granule(xr_pow, a16, ix, pairs, seg_start, mul, nseg);
}

}  // namespace mp3
