// Frame-level measures: the noise-like share of a granule's bands, and the
// per-frame bitrate choice of variable-bitrate mode.
#pragma once
#include <stdint.h>

#include "core/context.h"
#include "core/dsp.h"

// Q31 fraction in [0, 1) of the rated bands (1..19) that are noise-like.
int32_t band_noise_fraction(const DspTable* dsp, const ChannelWork* work, const ChannelState* state, int gr);
// Sets bitrate_index, bitrate, frame_bytes, main_bytes from noise_fraction_max.
void choose_vbr_bitrate(EncoderContext* ctx);
