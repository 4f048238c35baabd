// The input conversion: libsndfile's float samples (full scale +-1) into the
// encoder's 16-bit samples by the library's rule (pcm_from_float,
// codec/stream/pcm.h), the plain version sample by sample.  The vector
// versions give its bits: their cvtps2dq rounds to nearest even in the
// default rounding mode, which the program never changes.
#pragma once
#include <stddef.h>
#include <stdint.h>

typedef void (*ConvertFn)(const float* in, int16_t* out, size_t n);

void convert_float_s16_plain(const float* in, int16_t* out, size_t n);
#if defined(MP3ENC_X86_CONVERT)
void convert_float_s16_sse2(const float* in, int16_t* out, size_t n);
void convert_float_s16_avx2(const float* in, int16_t* out, size_t n);
#endif

// Processor levels for convert_select (a level counts only with the ones
// before it and when the processor has it).
enum ConvertLevel : uint32_t { CONVERT_SSE2 = 1u << 0, CONVERT_AVX2 = 1u << 1, CONVERT_ALL = 3u };

// The levels this build and processor run (0 without x86 vector code).
uint32_t convert_levels();
// The fastest version within `levels` that the processor runs.
ConvertFn convert_select(uint32_t levels);
