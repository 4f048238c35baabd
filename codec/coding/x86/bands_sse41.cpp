// The largest magnitude of a run of lines, four at once (SSE4.1).  |x| is
// taken as unsigned (INT32_MIN gives 2^31), the largest of them clamped to
// 2^31 - 1: the largest sat_abs.  Includes no header with inline functions
// of the core (nothing compiled for this target may stand in for shared code).
#include <smmintrin.h>

#include "base/x86/dsp_x86.h"

namespace mp3 {

__attribute__((force_align_arg_pointer)) int32_t abs_max_sse41(const int32_t* x, int32_t n) {
    __m128i m = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) m = _mm_max_epu32(m, _mm_abs_epi32(_mm_loadu_si128((const __m128i*)(x + i))));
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
