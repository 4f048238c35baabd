#include "convert.h"

#include "stream/pcm.h"

void convert_float_s16_plain(const float* in, int16_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = mp3::pcm_from_float(in[i]);
}

uint32_t convert_levels() {
    uint32_t f = 0;
#if defined(MP3ENC_X86_CONVERT)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse2")) f |= CONVERT_SSE2;
    if ((f & CONVERT_SSE2) && __builtin_cpu_supports("avx2")) f |= CONVERT_AVX2;
#endif
    return f;
}

ConvertFn convert_select(uint32_t levels) {
    const uint32_t f = levels & convert_levels();
#if defined(MP3ENC_X86_CONVERT)
    if ((f & CONVERT_AVX2) && (f & CONVERT_SSE2)) return convert_float_s16_avx2;
    if (f & CONVERT_SSE2) return convert_float_s16_sse2;
#else
    (void)f;
#endif
    return convert_float_s16_plain;
}
