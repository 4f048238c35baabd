#include "convert.h"

#include <math.h>

void convert_float_s16_plain(const float* in, int16_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const float v = in[i] * 32768.0f;
        out[i] = v != v ? (int16_t)0 : v >= 32767.0f ? (int16_t)32767 : v <= -32768.0f ? (int16_t)-32768 : (int16_t)lrintf(v);
    }
}

ConvertFn convert_select(uint32_t levels) {
    const uint32_t f = levels & mp3::cpu_detect();
#if defined(MP3ENC_X86_CONVERT)
    if ((f & mp3::CPU_AVX2) && (f & mp3::CPU_SSE2)) return convert_float_s16_avx2;
    if (f & mp3::CPU_SSE2) return convert_float_s16_sse2;
#else
    (void)f;
#endif
    return convert_float_s16_plain;
}
