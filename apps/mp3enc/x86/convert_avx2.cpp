// The input conversion sixteen samples at a time in AVX2 (compiled for it,
// apps/CMakeLists.txt): the steps of convert_sse2.cpp on 256-bit vectors;
// the 16-bit pack works within 128-bit halves, one permute restores the
// order.
#include <immintrin.h>

#include "convert.h"

__attribute__((force_align_arg_pointer)) void convert_float_s16_avx2(const float* in, int16_t* out, size_t n) {
    const __m256 scale = _mm256_set1_ps(32768.0f), lo = _mm256_set1_ps(-32768.0f), hi = _mm256_set1_ps(32767.0f);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i q[2];
        for (int h = 0; h < 2; ++h) {
            const __m256 v = _mm256_mul_ps(_mm256_loadu_ps(in + i + 8 * h), scale);
            const __m256 c = _mm256_min_ps(_mm256_max_ps(v, lo), hi);
            q[h] = _mm256_and_si256(_mm256_cvtps_epi32(c), _mm256_castps_si256(_mm256_cmp_ps(v, v, _CMP_ORD_Q)));
        }
        _mm256_storeu_si256((__m256i*)(out + i), _mm256_permute4x64_epi64(_mm256_packs_epi32(q[0], q[1]), 0xD8));
    }
    convert_float_s16_sse2(in + i, out + i, n - i);
}
