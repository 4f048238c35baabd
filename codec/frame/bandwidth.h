// The coded part of a granule's spectrum (sfb_count): the band limit.
#pragma once
#include <stdint.h>

#include "base/dsp.h"
#include "base/records.h"

namespace mp3 {

// Number of scalefactor bands to code of granule gr (spectrum xr, block
// decision and band table of cs) at `bitrate` bit/s: in variable bitrate
// the larger of the frame's and the configured bitrate.  0 for a silent
// granule.  The band sums through dsp.
int32_t coded_band_count(const DspTable* dsp, const int32_t* xr, const ChannelState* cs, int gr,
                         int32_t sampling_frequency, uint32_t bitrate);

}  // namespace mp3
