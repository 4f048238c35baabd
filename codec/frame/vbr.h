// Frame-level measures: the noise-like share of a granule's bands, and the
// per-frame bitrate choice of variable-bitrate mode.
#pragma once
#include <stdint.h>

#include "base/dsp.h"
#include "base/records.h"

namespace mp3 {

// Q31 fraction in [0, 1) of the rated bands (1..19) that are noise-like.
int32_t band_noise_fraction(const DspTable* dsp, const ChannelWork* work, const ChannelState* state, int gr);
// The bitrate_index of a variable-bitrate frame from the largest noise
// fraction of its granules (Q31), the configured bitrate_index and the
// channel count.
int32_t vbr_bitrate_index(int32_t noise_fraction_max, int32_t base_bitrate_index, int32_t channels);

}  // namespace mp3
