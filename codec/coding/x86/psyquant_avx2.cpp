// The outer loop's trial quantization (psy_quantize_run, core/dsp.h) sixteen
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

#include "coding/x86/psy_kernels_x86.h"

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
        _mm256_storeu_si256((__m256i*)(ix + j), with_sign8(q0, _mm256_loadu_si256((const __m256i*)(xr_pow + j))));
        _mm256_storeu_si256((__m256i*)(ix + j + 8), with_sign8(q1, _mm256_loadu_si256((const __m256i*)(xr_pow + j + 8))));
        // Lines j..j+15 as 16-bit values in order (the magnitudes are
        // non-negative, so the saturating pack keeps min(q, 15)).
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
    for (; j < end; j += 2) {
        const int32_t u = (int32_t)((((int64_t)a16[j] * mul) >> 31) + 1661) >> 12;
        const int32_t v = (int32_t)((((int64_t)a16[j + 1] * mul) >> 31) + 1661) >> 12;
        ix[j] = xr_pow[j] < 0 ? -u : u;
        ix[j + 1] = xr_pow[j + 1] < 0 ? -v : v;
        pairs[j / 2] = (uint8_t)(16 * (u < 15 ? u : 15) + (v < 15 ? v : 15));
    }
}
