// The input conversion four samples at a time in SSE2 (compiled for it,
// apps/CMakeLists.txt).  Clamping before the conversion gives the plain
// version's clipping: minps / maxps pass values inside [-32768, 32767]
// unchanged, cvtps2dq rounds to nearest even as lrintf does, and the
// ordered-compare mask turns NaN (which maxps replaces by -32768) into 0.
#include <emmintrin.h>

#include "convert.h"

__attribute__((force_align_arg_pointer)) void convert_float_s16_sse2(const float* in, int16_t* out, size_t n) {
    const __m128 scale = _mm_set1_ps(32768.0f), lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i q[2];
        for (int h = 0; h < 2; ++h) {
            const __m128 v = _mm_mul_ps(_mm_loadu_ps(in + i + 4 * h), scale);
            const __m128 c = _mm_min_ps(_mm_max_ps(v, lo), hi);
            q[h] = _mm_and_si128(_mm_cvtps_epi32(c), _mm_castps_si128(_mm_cmpord_ps(v, v)));
        }
        _mm_storeu_si128((__m128i*)(out + i), _mm_packs_epi32(q[0], q[1]));
    }
    convert_float_s16_plain(in + i, out + i, n - i);
}
