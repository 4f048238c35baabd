// Frame-by-frame mid/side decision and transform (joint stereo, two channels).
#pragma once
#include <stdint.h>

#include "base/dsp.h"
#include "base/records.h"

namespace mp3 {

// cs and work: the two channels' records.  1 to code the frame mid/side,
// else 0; writes ms_share[GRANULES] (Q31).
int32_t decide_mid_side(const DspTable* dsp, const ChannelState* cs, const ChannelWork* work, int32_t* ms_share);
// Replaces the left/right spectra of work[0..1] by mid/side (block types
// and band tables of cs, channel 0's) and sets channel_share[GRANULES] (Q31)
// from the spectra and ms_share.
void apply_mid_side(const DspTable* dsp, const ChannelState* cs, ChannelWork* work, const int32_t* ms_share,
                    int32_t* channel_share);

}  // namespace mp3
