// Scalefactors of both granules of a channel from their band levels, with
// preflag and scfsi.
#pragma once
#include <stdint.h>

#include "base/dsp.h"
#include "base/records.h"

namespace mp3 {

// granules: the channel's two GranuleInfo records; cs and work: its block
// decisions, band tables and spectra.
void estimate_channel_scalefactors(const DspTable* dsp, GranuleInfo* granules, const ChannelState* cs,
                                   const ChannelWork* work);
void estimate_granule_scalefactors(const DspTable* dsp, GranuleInfo* gi, const ChannelState* cs, int gr,
                                   const int32_t* xr);

}  // namespace mp3
