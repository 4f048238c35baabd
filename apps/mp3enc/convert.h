// The input conversion: libsndfile's float samples (full scale +-1) into the
// encoder's 16-bit samples by the library's rule (pcm_from_float,
// codec/stream/pcm.h), the plain version sample by sample.  The vector
// versions give its bits: their cvtps2dq rounds to nearest even in the
// default rounding mode, which the program never changes.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "base/cpu.h"

typedef void (*ConvertFn)(const float* in, int16_t* out, size_t n);

void convert_float_s16_plain(const float* in, int16_t* out, size_t n);
#if defined(MP3ENC_X86_CONVERT)
void convert_float_s16_sse2(const float* in, int16_t* out, size_t n);
void convert_float_s16_avx2(const float* in, int16_t* out, size_t n);
#endif

// The fastest version within `levels` (mp3::CpuFlag bits, base/cpu.h; a
// level counts only with the ones before it) that the processor runs.
ConvertFn convert_select(uint32_t levels);
