// The largest magnitude of a run of lines, eight at once (AVX2), as the
// SSE4.1 version.  Includes no header with inline functions of the core.
#include <immintrin.h>

#include "coding/x86/kernels_x86.h"

namespace mp3 {

int32_t abs_max_avx2(const int32_t* x, int32_t n) {
    __m256i m8 = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) m8 = _mm256_max_epu32(m8, _mm256_abs_epi32(_mm256_loadu_si256((const __m256i*)(x + i))));
    __m128i m = _mm_max_epu32(_mm256_castsi256_si128(m8), _mm256_extracti128_si256(m8, 1));
    if (i + 4 <= n) {
        m = _mm_max_epu32(m, _mm_abs_epi32(_mm_loadu_si128((const __m128i*)(x + i))));
        i += 4;
    }
    m = _mm_max_epu32(m, _mm_shuffle_epi32(m, 0x4E));
    m = _mm_max_epu32(m, _mm_shuffle_epi32(m, 0xB1));
    uint32_t r = (uint32_t)_mm_cvtsi128_si32(m);
    for (; i < n; ++i) {
        const uint32_t a = x[i] < 0 ? 0u - (uint32_t)x[i] : (uint32_t)x[i];
        if (a > r) r = a;
    }
    return r > 0x7FFFFFFFu ? 0x7FFFFFFF : (int32_t)r;
}

}  // namespace mp3
