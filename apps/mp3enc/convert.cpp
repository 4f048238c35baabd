/*
 * Converts samples one by one or through a vector routine chosen at run time.
 */
#include "convert.h"

#include "stream/pcm.h"

void convert_float_s16_plain(const float* in, int16_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = mp3::pcm_from_float(in[i]);
}

ConvertFn convert_select(uint32_t levels) {
    const uint32_t f = levels & mp3::cpu_detect();
#if defined(MP3ENC_X86_CONVERT)
    // A mask with CPU_AVX2 but without CPU_SSE2 falls through to the plain version.
    if ((f & mp3::CPU_AVX2) && (f & mp3::CPU_SSE2)) return convert_float_s16_avx2;
    if (f & mp3::CPU_SSE2) return convert_float_s16_sse2;
#else
    (void)f;
#endif
    return convert_float_s16_plain;
}
