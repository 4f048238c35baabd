// The steps of encoder_encode_frame before rate control, for benchmarks and
// tests that need a frame analysed and decided exactly as the driver does.
#pragma once
#include <stdint.h>

#include "core/context.h"

// Analysis of both granules of every channel: history shift (halving the
// input toward zero), block-type decision on channel 0 copied to channel 1,
// filterbank, odd-subband inversion, MDCT, aliasing reduction.
void driver_analyse_frame(EncoderContext* ctx, const int16_t* samples);
// Noise fractions, the variable-bitrate choice, the bandwidth limit,
// mid/side, and the doubling of the spectrum.
void driver_frame_decisions(EncoderContext* ctx);
// Raises the instance's kernel table by the levels of `flags` (DspCpuFlag)
// that the processor has, from the plain kernels up: tests and benchmarks
// compare and time the levels; the stream is the same at every level.
void driver_set_cpu_flags(EncoderContext* ctx, uint32_t flags);
